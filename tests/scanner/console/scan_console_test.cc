/*
 * Checks how ScanConsole turns a scan's observer calls into lines for users and into records in
 * the program's log. The fixture installs an ostream sink on the program's log, so each record
 * arrives in records_ as a "target|level|message" line. console_lines builds a ScanLog and a
 * ScanConsole on a pipe, runs a report against them, and returns what was written. Tests either
 * drive a real run_scan over a scratch tree, or make the stage_begun, stage_counts, warning and
 * stage_finished calls by hand in the order a stage makes them. One test uses a pseudo-terminal
 * instead of a pipe to see the stage messages.
 */
#include "scanner/console/scan_console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "platform/testing/captured_output.h"
#include "scanner/pipeline/scan.h"
#include "scanner/pipeline/stage_tree.h"
#include "scratch_dir.h"

namespace twinsift::scanner {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The lines a ScanConsole writes through a log on a pipe, and the records of the program's log
// as "target|level|message" lines.
class ScanConsoleTest : public ::testing::Test {
 protected:
  // Trace level lets every record reach the sink, and the pattern leaves only target, level and
  // message, so whole records can be compared as strings.
  void SetUp() override {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(records_);
    sink->set_pattern("%n|%l|%v");
    base::install_sinks({sink}, spdlog::level::trace);
  }
  // The sink keeps a reference to records_, so an empty sink list is installed before the fixture
  // and its stream go away.
  void TearDown() override { base::install_sinks({}, spdlog::level::trace); }

  // Runs `report` against a console on a pipe; answers what the console wrote.
  std::string console_lines(const std::function<void(ScanObserver&)>& report) {
    // Standard output and standard error share this one pipe, so info and warn lines come out in
    // the order they were written.
    platform::testing::CapturedOutput lines = platform::testing::CapturedOutput::create_pipe();
    {
      // The inner scope ends the console and the log before finish reads the pipe.
      ScanLog log(ScanLogOptions{.program_name = "scan",
                                 .standard_output = lines.stream(),
                                 .standard_error = lines.stream()});
      ScanConsole console(log);
      report(console);
    }
    return lines.finish();
  }

  // A fresh stream is move-assigned into the same member the sink refers to. Each loop case
  // therefore sees only the records written since the last call.
  std::string take_records() { return std::exchange(records_, std::ostringstream()).str(); }

  std::ostringstream records_;
};

// What the scan command's users read: the reports of a real scan, word for word.
TEST_F(ScanConsoleTest, AScanReportsEveryStageInItsWords) {
  const twinsift::testing::ScratchDir dir("scan");
  testing::write_stage_tree(dir);
  ScanSettings settings;
  settings.paths = {*path_from_str(dir.path().string())};
  settings.no_ignore = true;

  // An ASSERT inside the lambda returns only from the lambda, so a failed scan still lets the
  // console and log be torn down before the checks run.
  const std::string lines =
      console_lines([&](ScanObserver& console) { ASSERT_TRUE(run_scan(settings, console).ok()); });
  // Only this line is matched with its "scan:  info:" prefix of program name and level; the rest
  // are matched from the level on.
  EXPECT_THAT(lines, HasSubstr("scan:  info: Scanned 9 file entries\n"));
  EXPECT_THAT(lines, HasSubstr("info: Found 7 (60.0 KB) files matching selection criteria\n"));
  // From the size grouping on, the same 3 files of 40.0 KB pass every stage of this tree.
  EXPECT_THAT(lines, HasSubstr("info: Found 3 (40.0 KB) candidates after grouping by size\n"));
  EXPECT_THAT(lines, HasSubstr("info: Found 3 (40.0 KB) candidates after grouping by paths\n"));
  EXPECT_THAT(lines, HasSubstr("info: Found 3 (40.0 KB) candidates after grouping by prefix\n"));
  EXPECT_THAT(lines, HasSubstr("info: Found 3 (40.0 KB) candidates after grouping by suffix\n"));
  EXPECT_THAT(lines, HasSubstr("info: Found 3 (40.0 KB) redundant files\n"));
  // This tree must produce no warning at all.
  EXPECT_THAT(lines, Not(HasSubstr("warn:")));
}

TEST_F(ScanConsoleTest, StageMessagesOnATerminal) {
  const twinsift::testing::ScratchDir dir("scan");
  // Two files with equal content, so candidates remain for every grouping stage up to contents.
  dir.write("a", "same");
  dir.write("b", "same");
  ScanSettings settings;
  settings.paths = {*path_from_str(dir.path().string())};
  settings.no_ignore = true;
  platform::testing::CapturedOutput terminal =
      platform::testing::CapturedOutput::create_pseudo_terminal(200, 40, false);
  {
    ScanLogOptions options;
    options.program_name = "scan";
    options.standard_error = terminal.stream();
    options.standard_output = terminal.stream();
    ScanLog log(options);
    ScanConsole console(log);
    ASSERT_TRUE(run_scan(settings, console).ok());
  }
  const std::string shown = terminal.finish();
  for (const char* message :
       {"Initializing", "1/6: Scanning files", "2/6: Grouping by size", "4/6: Grouping by prefix",
        "5/6: Grouping by suffix", "6/6: Grouping by contents"}) {
    EXPECT_THAT(shown, HasSubstr(message));
  }
  // Stage 3, grouping by paths, shows no message on the terminal, although the pipe test still
  // reports its count line.
  EXPECT_THAT(shown, Not(HasSubstr("3/6")));
}

TEST_F(ScanConsoleTest, TheLastReportNamesWhatItCounts) {
  const struct {
    ReportedFiles reported;
    const char* line;
  } cases[] = {
      {ReportedFiles::kRedundant, "info: Found 2 (1.5 KB) redundant files\n"},
      {ReportedFiles::kUnderReplicated, "info: Found 2 (1.5 KB) under-replicated files\n"},
      {ReportedFiles::kUnique, "info: Found 2 (1.5 KB) unique files\n"},
  };
  for (const auto& c : cases) {
    const std::string lines = console_lines([&](ScanObserver& console) {
      // 1,500 bytes is printed as 1.5 KB, and the noun at the end of the line comes from
      // counts.reported alone.
      console.stage_begun(ScanPhase::kGroupByContents, 3'000);
      console.stage_counts(ScanPhase::kGroupByContents,
                           StageCounts{.files = 2, .bytes = 1'500, .reported = c.reported});
      console.stage_finished(ScanPhase::kGroupByContents);
    });
    EXPECT_THAT(lines, HasSubstr(c.line));
  }
}

// The walk's warnings go to the console and to the program's log (a program started from the menu
// has no console anyone reads); those of the hashing stages go to the program's log only, as
// records of the hasher's target.
TEST_F(ScanConsoleTest, HashingWarningsGoToTheProgramsLogOthersToTheConsoleAndTheLog) {
  const struct {
    ScanPhase phase;
    bool on_console;
  } cases[] = {
      {ScanPhase::kScanFiles, true},        {ScanPhase::kGroupBySize, true},
      {ScanPhase::kGroupByPrefix, false},   {ScanPhase::kGroupBySuffix, false},
      {ScanPhase::kGroupByContents, false},
  };
  for (const auto& c : cases) {
    // A failure is labelled with the phase's number.
    SCOPED_TRACE(static_cast<int>(c.phase));
    const std::string lines = console_lines([&](ScanObserver& console) {
      console.stage_begun(c.phase, 1);
      // Of the warning's fields, only the last full message shows up in either output below.
      console.warning({WarningKind::kFileUnread, "it", "No such thing (os error 0)",
                       "Failed to do it: No such thing (os error 0)"});
      console.stage_finished(c.phase);
    });
    // Taken after the console is gone, so each case sees exactly the records its own warning
    // produced.
    const std::string records = take_records();
    if (c.on_console) {
      EXPECT_THAT(lines, HasSubstr("scan:  warn: Failed to do it: No such thing (os error 0)\n"));
      // The warning reaches both outputs: prefixed "scan:  warn:" on the console, and as a record
      // under the app::scanner target.
      EXPECT_EQ(records, "app::scanner|warning|Failed to do it: No such thing (os error 0)\n");
    } else {
      // The hashing stages write nothing to the console, not even this warning; the record goes
      // under the hasher's own target instead.
      EXPECT_EQ(lines, "");
      EXPECT_EQ(records,
                "app::scanner::hasher|warning|Failed to do it: No such thing (os error 0)\n");
    }
  }
}

}  // namespace
}  // namespace twinsift::scanner
