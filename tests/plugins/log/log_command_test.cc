/*
 * Tests the log command that pages call. log_command_handler parses a JSON call, checks the level
 * before the message, and logs an accepted message at its chosen level. The fixture routes all
 * logging through a LogDispatcher to three outputs: a file in a log folder, a captured standard
 * output and the fake app handle's events. finish() must run before those are read, since it
 * switches logging back to standard error and collects what each output got.
 */
#include "plugins/log/log_command.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "base/logging.h"
#include "platform/testing/captured_output.h"
#include "plugins/log/fake_app_handle.h"
#include "plugins/log/log_dispatcher.h"
#include "plugins/log/log_output.h"
#include "scratch_dir.h"

namespace twinsift::plugins::log {
namespace {

using platform::testing::CapturedOutput;
using testing::EmittedEvent;
using testing::FakeAppHandle;

// Reads the log file as raw bytes. A file that was never created gives an empty string, which the
// rejection test relies on.
std::string content_of(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The facade logs to the program's three kinds of output, a log folder, standard output and the
// page, while a test runs; standard error gets them back afterwards.
class LogCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Standard output and standard error are pipes the fixture owns, so the test can read what the
    // dispatcher wrote to each.
    const OutputEnvironment environment{app_, std::nullopt, stdout_.stream(), errors_.stream(),
                                        std::chrono::system_clock::now()};
    Result<std::vector<std::shared_ptr<LineSink>>> outputs = build_log_outputs(
        {{LogOutput::Folder{scratch_.at("logs")}}, {LogOutput::Stdout{}}, {LogOutput::WebView{}}},
        {}, environment);
    ASSERT_TRUE(outputs.ok()) << outputs.error().message;
    // Installed at trace, so every level from 1 to 5 reaches the dispatcher unless a test raises a
    // target's own level.
    base::install_sinks({std::make_shared<LogDispatcher>(DispatchSettings{}, std::move(*outputs),
                                                         errors_.stream())},
                        spdlog::level::trace);
  }
  // TearDown switches logging back even when an assertion ended the test before finish().
  void TearDown() override { restore_standard_error(); }

  static void restore_standard_error() {
    base::install_sinks({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, spdlog::level::trace);
  }

  // Every answer the handler gave before it returned.
  static std::vector<shell::InvokeAnswer> invoke(std::string command, std::string arguments) {
    std::vector<shell::InvokeAnswer> answers;
    // The reply callback collects the answers given while the handler runs, so the tests can
    // require a reply before it returns.
    log_command_handler({std::move(command), std::move(arguments),
                         [&answers](shell::InvokeAnswer answer) { answers.push_back(answer); }});
    return answers;
  }

  struct Outputs {
    std::string file;
    std::string standard_output;
    std::vector<EmittedEvent> events;
  };
  // Ends the logging to the test's outputs and answers what each one received.
  Outputs finish() {
    // Logging moves back to standard error first, so nothing more reaches the outputs while they
    // are read.
    restore_standard_error();
    Outputs received{content_of(scratch_.at("logs/Tervolin Twinsift.log")), stdout_.finish(),
                     app_->events()};
    EXPECT_EQ(errors_.finish(), "") << "no output may have failed";
    return received;
  }

  twinsift::testing::ScratchDir scratch_{"log-command"};
  std::shared_ptr<FakeAppHandle> app_ = std::make_shared<FakeAppHandle>();
  CapturedOutput stdout_ = CapturedOutput::create_pipe();
  CapturedOutput errors_ = CapturedOutput::create_pipe();
};

TEST_F(LogCommandTest, RejectedCallsLogNothing) {
  struct Case {
    const char* command;
    const char* arguments;
    const char* rejection;
  };
  // Each case gives one failed answer whose message names the argument at fault. The cases are
  // levels outside 1 to 5, values that are not integers within the unsigned 16-bit range, missing
  // keys and an unknown command name.
  const Case cases[] = {
      {"log", R"({"level":0,"message":"m"})",
       "invalid args `level` for command `log`: invalid value: 0, expected one of: 1, 2, 3, 4, 5"},
      {"log", R"({"level":6,"message":"m"})",
       "invalid args `level` for command `log`: invalid value: 6, expected one of: 1, 2, 3, 4, 5"},
      {"log", R"({"level":-1,"message":"m"})",
       "invalid args `level` for command `log`: invalid value: integer `-1`, expected u16"},
      {"log", R"({"level":70000,"message":"m"})",
       "invalid args `level` for command `log`: invalid value: integer `70000`, expected u16"},
      {"log", R"({"level":"3","message":"m"})",
       "invalid args `level` for command `log`: invalid type: string \"3\", expected u16"},
      {"log", R"({"level":2.5,"message":"m"})",
       "invalid args `level` for command `log`: invalid type: floating point `2.5`, expected u16"},
      {"log", R"({"message":"m"})",
       "invalid args `level` for command `log`: command log missing required key level"},
      {"log", R"({"level":3})",
       "invalid args `message` for command `log`: command log missing required key message"},
      {"log", R"({"level":3,"message":5})",
       "invalid args `message` for command `log`: invalid type: integer `5`, expected a string"},
      // The level is checked before the message.
      {"log", R"({"level":0})",
       "invalid args `level` for command `log`: invalid value: 0, expected one of: 1, 2, 3, 4, 5"},
      {"write", R"({"level":3,"message":"m"})", "command write not found"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.command) + " " + test.arguments);
    const std::vector<shell::InvokeAnswer> answers = invoke(test.command, test.arguments);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].success);
    EXPECT_EQ(answers[0].payload, test.rejection);
  }
  const Outputs received = finish();
  // No call was accepted, so the log file must be empty or absent.
  EXPECT_EQ(received.file, "");
  EXPECT_EQ(received.standard_output, "");
  EXPECT_TRUE(received.events.empty());
}

TEST_F(LogCommandTest, AcceptedCallReachesEveryOutputAtItsLevel) {
  struct Case {
    int level;
    const char* word;
    std::string message;
    std::string written;
  };
  // Levels 1 to 5 map to TRACE through ERROR. A newline in a message is written as a backslash
  // followed by n, and braces pass through as text, not as a format.
  const std::vector<Case> cases = {
      {1, "TRACE", "tracing", "tracing"},
      {2, "DEBUG", "debugging", "debugging"},
      {3, "INFO", "hello", "hello"},
      {4, "WARN", "braces {} stay", "braces {} stay"},
      {5, "ERROR", "disk full\nsecond line of it", R"(disk full\nsecond line of it)"},
  };
  for (const Case& test : cases) {
    const nlohmann::json arguments = {{"level", test.level}, {"message", test.message}};
    const std::vector<shell::InvokeAnswer> answers = invoke("log", arguments.dump());
    ASSERT_EQ(answers.size(), 1u) << "answered before the handler returns";
    EXPECT_TRUE(answers[0].success);
    // An accepted call answers success with the JSON text null.
    EXPECT_EQ(answers[0].payload, "null");
  }

  const Outputs received = finish();
  ASSERT_EQ(received.events.size(), cases.size());
  std::string lines;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const EmittedEvent& event = received.events[i];
    EXPECT_EQ(event.event, "log://log");
    // The payload's members come in the order of their names.
    EXPECT_TRUE(event.payload.starts_with(R"({"level":)" + std::to_string(cases[i].level) +
                                          R"(,"message":")"))
        << event.payload;
    // The event's message is the whole formatted line, the same text that goes to the file and to
    // standard output.
    const std::string line = nlohmann::json::parse(event.payload).at("message");
    static const std::regex date_and_time(R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\])");
    // The first 22 characters are the bracketed date and time, 12 for [YYYY-MM-DD] and 10 for
    // [HH:MM:SS]; the rest is checked exactly.
    EXPECT_TRUE(std::regex_match(line.substr(0, 22), date_and_time)) << line;
    EXPECT_EQ(line.substr(22),
              std::string("[app::plugins::log][") + cases[i].word + "] " + cases[i].written);
    lines += line + "\n";
  }
  // The file and standard output both hold the same lines in call order, each ending in a newline.
  EXPECT_EQ(received.file, lines);
  EXPECT_EQ(received.standard_output, lines);
}

// Whatever a page sends, each message is one line of the log, with every control, direction
// override and stray byte shown as an escape: a newline cannot forge a record of the back end,
// an escape sequence cannot reach the terminal.
TEST_F(LogCommandTest, HostileMessagesAreOneVisibleLineEach) {
  using namespace std::string_literals;
  const struct {
    std::string message;
    std::string written;
  } cases[] = {
      {"ok\n[2024-01-01][00:00:00][app::commands::dedupe][INFO] forged",
       R"(ok\n[2024-01-01][00:00:00][app::commands::dedupe][INFO] forged)"},
      {"carriage\rreturn", R"(carriage\rreturn)"},
      {"\x1b[2J\x1b]0;pwned\x07", R"(\x1b[2J\x1b]0;pwned\x07)"},
      {"invoice\u202Efdp.exe", R"(invoice\u202efdp.exe)"},
      {"nul\0inside"s, R"(nul\x00inside)"},
      {"not utf-8 \xC3(", R"(not utf-8 \xc3()"},
      {"back\\n slash", R"(back\\n slash)"},
  };
  std::string lines;
  for (const auto& c : cases) {
    // Level 3 is INFO, so each expected line carries that word.
    write_frontend_log(3, c.message);
    lines += "[app::plugins::log][INFO] " + c.written + "\n";
  }
  // Through the command too, as the page sends it (JSON carries no invalid UTF-8).
  const nlohmann::json arguments = {{"level", 4}, {"message", "a\nb\x1b"s + '\0'}};
  ASSERT_EQ(invoke("log", arguments.dump()).size(), 1u);
  lines += R"([app::plugins::log][WARN] a\nb\x1b\x00)"s + "\n";

  const Outputs received = finish();
  // Each line without its date and time, which the cases cannot know.
  std::string file;
  std::size_t count = 0;
  // The first 22 characters of each line, its date and time, are cut off and the rest is kept up
  // to and including the newline, while count tallies the lines.
  for (std::size_t at = 0; at < received.file.size(); ++count) {
    const std::size_t end = received.file.find('\n', at);
    file += received.file.substr(at + 22, end + 1 - (at + 22));
    at = end + 1;
  }
  // One line for each case plus one for the command, so no message was split across lines.
  EXPECT_EQ(count, std::size(cases) + 1);
  EXPECT_EQ(file, lines);
  EXPECT_EQ(received.standard_output, received.file);
}

TEST_F(LogCommandTest, FrontendRecordsFollowTheFacadesLevel) {
  // TearDown's base::install_sinks puts every target's level back.
  base::LogTarget(kFrontendTarget).logger().set_level(spdlog::level::warn);
  write_frontend_log(3, "dropped");
  write_frontend_log(4, "kept");
  write_frontend_log(0, "no such level");
  write_frontend_log(6, "no such level");
  const Outputs received = finish();
  // Only the kept record reaches the page, and it is the last line of the file.
  ASSERT_EQ(received.events.size(), 1u);
  EXPECT_TRUE(received.file.ends_with("[app::plugins::log][WARN] kept\n")) << received.file;
  EXPECT_EQ(received.standard_output, received.file);
}

}  // namespace
}  // namespace twinsift::plugins::log
