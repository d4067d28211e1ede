#include "scanner/pipeline/logged_scan.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>
#include <string>

#include "base/logging.h"

namespace twinsift::scanner {
namespace {

// A scan nobody watches keeps only its warnings, each under the target of the stage it came
// from; the stage that begins last decides, also for a warning right after a change of stage.
TEST(LoggedScan, KeepsWarningsUnderTheirStagesTargetAndNothingElse) {
  std::ostringstream records;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(records);
  sink->set_pattern("%n|%l|%v");
  base::install_sinks({sink}, spdlog::level::trace);
  const struct {
    ScanPhase phase;
    const char* target;
  } cases[] = {
      {ScanPhase::kInitializing, "app::scanner"},
      {ScanPhase::kScanFiles, "app::scanner"},
      {ScanPhase::kGroupBySize, "app::scanner"},
      {ScanPhase::kGroupByPaths, "app::scanner"},
      {ScanPhase::kGroupByPrefix, "app::scanner::hasher"},
      {ScanPhase::kGroupBySuffix, "app::scanner::hasher"},
      {ScanPhase::kGroupByContents, "app::scanner::hasher"},
  };
  LoggedScan scan;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.phase));
    scan.stage_begun(c.phase, 3);
    scan.progress(2);
    scan.warning({WarningKind::kFileUnread, "x", "it went away", "Skipping 'x': it went away"});
    scan.stage_counts(c.phase, StageCounts{1, 2, 3, ReportedFiles::kRedundant});
    scan.stage_finished(c.phase);
    EXPECT_EQ(std::exchange(records, std::ostringstream()).str(),
              std::string(c.target) + "|warning|Skipping 'x': it went away\n");
  }
  base::install_sinks({}, spdlog::level::trace);
}

}  // namespace
}  // namespace twinsift::scanner
