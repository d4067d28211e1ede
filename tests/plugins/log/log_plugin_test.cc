/*
 * Tests the log plugin's builder defaults, its failures to build outputs, its single installation
 * as the process logger, and its background writing that loses no record at exit or at a kill. The
 * process logger can be installed only once per process, and some checks need a process that ends
 * or is killed. For those, parent tests rerun this same test binary through run_this_program with
 * a gtest filter and an environment variable. Each child test skips unless its variable is set,
 * and each parent test skips when it is set. The parent then reads the log file the child left
 * behind and checks it line by line.
 */
#include "plugins/log/log_plugin.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "base/logging.h"
#include "platform/data_directory.h"
#include "platform/os_error.h"
#include "platform/testing/child_process.h"
#include "plugins/log/fake_app_handle.h"
#include "scratch_dir.h"

namespace twinsift::plugins::log {
namespace {

using testing::FakeAppHandle;

// Only the presence of this variable is checked, never its value: it marks the process as the
// child run started by InstallsItselfOnceAsTheProcessLogger.
constexpr const char* kChildRole = "TWINSIFT_LOG_PLUGIN_CHILD";
// Every later attempt to install a logger must fail with exactly this text, whether the attempt
// comes from the same plugin, another plugin or base::install_process_logger.
constexpr std::string_view kAlreadyInstalled =
    "attempted to set a logger after the logging system was already initialized";

// Reduces each output to the index of its variant alternative, so that kinds and order compare as
// plain numbers; for example AppLogFolder, Stdout, WebView give 3, 0, 4.
std::vector<std::size_t> output_kinds(const std::vector<LogOutput>& outputs) {
  std::vector<std::size_t> kinds;
  for (const LogOutput& output : outputs) kinds.push_back(output.target.index());
  return kinds;
}

TEST(LogPlugin, BuilderDefaultsAndReplacedOutputs) {
  const LogPluginBuilder builder = new_log_plugin_builder();
  EXPECT_EQ(builder.level_filter, spdlog::level::trace);
  EXPECT_EQ(builder.max_file_size, 40000u);
  EXPECT_EQ(output_kinds(builder.outputs),
            (std::vector<std::size_t>{0, 3}));  // Stdout, AppLogFolder

  const LogPluginBuilder replaced =
      set_log_outputs(new_log_plugin_builder(),
                      {{LogOutput::AppLogFolder{}}, {LogOutput::Stdout{}}, {LogOutput::WebView{}}});
  // set_log_outputs replaces the default pair rather than adding to it, and keeps the order it was
  // given.
  EXPECT_EQ(output_kinds(replaced.outputs), (std::vector<std::size_t>{3, 0, 4}));

  const std::unique_ptr<LogPlugin> plugin = LogPlugin::create(replaced);
  EXPECT_EQ(plugin->plugin_name(), "log");
  EXPECT_EQ(plugin->rotation(), LogRotation::kRenameWithDate);
  EXPECT_EQ(plugin->init_script(), std::nullopt);
}

// Failures while the outputs are built come before anything is installed.
TEST(LogPlugin, InitializeFailsWhenALogFolderCannotBeHad) {
  // A plain file used where a folder is expected makes creating a logs folder below it fail with
  // ENOTDIR.
  const twinsift::testing::ScratchDir scratch("log-plugin");
  const std::string plain_file = scratch.write("plain", "x");
  auto app = std::make_shared<FakeAppHandle>();
  const OutputEnvironment no_data_folder{app, std::nullopt, nullptr, nullptr, {}};
  const OutputEnvironment data_folder_is_a_file{app, plain_file, nullptr, nullptr, {}};

  struct Case {
    LogOutput output;
    // A reference is enough because both environments outlive the loop over the cases.
    const OutputEnvironment& environment;
    std::string failure;
  };
  // The third case shows that a Folder output is used as given: it fails on the plain file even
  // though no data folder exists.
  const Case cases[] = {
      {{LogOutput::AppLogFolder{}}, no_data_folder, "Failed to resolve log path"},
      {{LogOutput::AppLogFolder{}}, data_folder_is_a_file, platform::os_error(ENOTDIR).message},
      {{LogOutput::Folder{plain_file + "/logs"}},
       no_data_folder,
       platform::os_error(ENOTDIR).message},
  };
  for (const Case& test : cases) {
    const auto plugin = LogPlugin::create(set_log_outputs(new_log_plugin_builder(), {test.output}));
    // initialize_with takes the environment explicitly, and building the outputs fails before any
    // logger is installed, so these cases leave the process logger free.
    const Result<void> initialized = plugin->initialize_with(test.environment);
    ASSERT_FALSE(initialized.ok());
    EXPECT_EQ(initialized.error().message, test.failure);
  }
}

// The process logger can be installed once per process: the installing happens in a child.
TEST(LogPlugin, InstallsItselfOnceAsTheProcessLogger) {
  // In the child this parent test must not run again, or it would start children of its own.
  if (std::getenv(kChildRole) != nullptr) GTEST_SKIP() << "parent role only";
  const std::optional<std::string> data_folder = platform::application_data_directory();
  ASSERT_TRUE(data_folder.has_value());
  const std::filesystem::path logs = std::filesystem::path(*data_folder) / "logs";
  // Starting from an empty logs folder ensures that the file read below holds only what the child
  // wrote.
  std::filesystem::remove_all(logs);

  // The child runs only LogPluginChild.InstallAndLog with the role variable set; status is its
  // exit code, so 0 means all of its own assertions passed.
  const Result<int> status = platform::testing::run_this_program(
      {"--gtest_filter=LogPluginChild.InstallAndLog"}, {std::string(kChildRole) + "=1"});
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(*status, 0);

  std::ifstream file(logs / "Tervolin Twinsift.log", std::ios::binary);
  const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::string stamp = R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\])";
  // regex_match needs the whole file to be exactly these three lines in this order, each with a
  // date and time stamp; the page's level 5 record appears under the target app::plugins::log as
  // ERROR.
  const std::regex expected(stamp + R"(\[test::child\]\[DEBUG\] from the facade\n)" + stamp +
                            R"(\[app::plugins::log\]\[ERROR\] from the page\n)" + stamp +
                            R"(\[test::child\]\[INFO\] still the first logger\n)");
  EXPECT_TRUE(std::regex_match(content, expected)) << content;
  // The logs folder is shared with the real application data directory, so it is removed again
  // after the check.
  std::filesystem::remove_all(logs);
}

TEST(LogPluginChild, InstallAndLog) {
  if (std::getenv(kChildRole) == nullptr)
    GTEST_SKIP() << "run by InstallsItselfOnceAsTheProcessLogger";
  auto app = std::make_shared<FakeAppHandle>();
  const auto plugin = LogPlugin::create(set_log_outputs(
      new_log_plugin_builder(),
      {{LogOutput::AppLogFolder{}}, {LogOutput::Stdout{}}, {LogOutput::WebView{}}}));
  // With the plain initialize the plugin uses the real environment and installs itself as the
  // process logger; this is the one installation this child process can make.
  const Result<void> initialized = plugin->initialize(app);
  ASSERT_TRUE(initialized.ok()) << initialized.error().message;

  // A record made through the base facade must reach every output, including the app's events
  // through the WebView output.
  base::LogTarget("test::child").debug("from the facade");
  std::vector<shell::InvokeAnswer> answers;
  // The answer callback stores each answer, so the size check below also proves that the call is
  // answered exactly once.
  plugin->handle_invoke({"log", R"({"level":5,"message":"from the page"})",
                         [&answers](shell::InvokeAnswer answer) { answers.push_back(answer); }});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].success);
  EXPECT_EQ(answers[0].payload, "null");

  // Neither this plugin again nor another one nor anybody else replaces the logger.
  const Result<void> again = plugin->initialize(app);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, kAlreadyInstalled);
  auto other_app = std::make_shared<FakeAppHandle>();
  const Result<void> other =
      LogPlugin::create(set_log_outputs(new_log_plugin_builder(), {{LogOutput::WebView{}}}))
          ->initialize(other_app);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().message, kAlreadyInstalled);
  // Even a direct installation with no sinks is refused, so the first logger stays in place.
  const Result<void> direct = base::install_process_logger({}, spdlog::level::off);
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error().message, kAlreadyInstalled);

  base::LogTarget("test::child").info("still the first logger");
  // The second plugin never installed, so its app received nothing, even from the info record
  // logged after its attempt.
  EXPECT_TRUE(other_app->events().empty());
  const std::vector<testing::EmittedEvent> events = app->events();
  // The three events are the facade's debug record, the page's own error echoed back and the final
  // info record; the levels 2, 5 and 3 match DEBUG, ERROR and INFO.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_TRUE(events[0].payload.starts_with(R"({"level":2,"message":")")) << events[0].payload;
  EXPECT_TRUE(events[1].payload.starts_with(R"({"level":5,"message":")")) << events[1].payload;
  EXPECT_TRUE(events[2].payload.starts_with(R"({"level":3,"message":")")) << events[2].payload;
}

// The child's log folder, handed to it through the environment.
constexpr const char* kBackgroundFolder = "TWINSIFT_LOG_BACKGROUND_FOLDER";
// Its value, "exit" or "kill", selects how the child process ends.
constexpr const char* kBackgroundEnd = "TWINSIFT_LOG_BACKGROUND_END";
constexpr int kQueuedRecords = 3000;

// The program writes its log in the background. Whether it ends normally (without flushing:
// the records still queued are written on the way out) or is killed with SIGKILL right after
// logging an error (which is written at once, with everything queued before it), the log file
// holds every record in the order logged.
TEST(LogPlugin, InTheBackgroundNoRecordIsLostAtExitNorBeforeAnErrorAndAKill) {
  // The child sets kBackgroundEnd, so this parent test skips there rather than starting children
  // of its own.
  if (std::getenv(kBackgroundEnd) != nullptr) GTEST_SKIP() << "parent role only";
  const twinsift::testing::ScratchDir scratch("log-background");
  // When the process exits normally, both batches of records and the closing info line are
  // expected. When it is killed, only the first batch and the error line are expected, because the
  // second batch is never logged.
  const struct {
    std::string end;
    int status;
    int records;
    std::string last;
  } cases[] = {{"exit", 0, 2 * kQueuedRecords, "[INFO] the last record"},
               {"kill", 128 + SIGKILL, kQueuedRecords, "[ERROR] fatal"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    // Each ending writes to its own folder, so the two log files never mix.
    const std::filesystem::path folder = std::filesystem::path(scratch.path()) / c.end;
    const Result<int> status = platform::testing::run_this_program(
        {"--gtest_filter=LogPluginChild.LogInTheBackgroundAndEnd"},
        {std::string(kBackgroundFolder) + "=" + folder.string(),
         std::string(kBackgroundEnd) + "=" + c.end});
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(*status, c.status);

    std::ifstream file(folder / "Tervolin Twinsift.log", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    // One line per debug record plus the closing line; for "exit" that is 6000 + 1 = 6001 lines.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.records + 1));
    for (int i = 0; i < c.records; ++i) {
      // ends_with is used because each line begins with a time stamp and the target.
      ASSERT_TRUE(lines[i].ends_with("[DEBUG] record " + std::to_string(i))) << lines[i];
    }
    EXPECT_TRUE(lines.back().ends_with(c.last)) << lines.back();
  }
}

TEST(LogPluginChild, LogInTheBackgroundAndEnd) {
  const char* end = std::getenv(kBackgroundEnd);
  if (end == nullptr) GTEST_SKIP() << "run by InTheBackgroundNoRecordIsLostAtExitNorBefore...";
  auto app = std::make_shared<FakeAppHandle>();
  LogPluginBuilder builder = set_log_outputs(
      new_log_plugin_builder(),
      {{LogOutput::Folder{std::getenv(kBackgroundFolder)}}, {LogOutput::WebView{}}});
  // With background writing on, records are queued and written later instead of at the moment of
  // each call.
  builder.write_in_background = true;
  const auto plugin = LogPlugin::create(std::move(builder));
  const Result<void> initialized = plugin->initialize(app);
  ASSERT_TRUE(initialized.ok()) << initialized.error().message;

  const base::LogTarget target("test::child");
  for (int i = 0; i < kQueuedRecords; ++i) target.debug("record {}", i);
  // The error is followed at once by SIGKILL, with no flush, so only the plugin's own handling of
  // an error can have put the queued records and the error into the file.
  if (std::string_view(end) == "kill") {
    target.error("fatal");
    std::raise(SIGKILL);
  }
  // The page gets its copy of every record too, in order.
  base::flush_log();
  const std::vector<testing::EmittedEvent> events = app->events();
  ASSERT_EQ(events.size(), static_cast<std::size_t>(kQueuedRecords));
  for (int i = 0; i < kQueuedRecords; ++i) {
    // The closing quote after the number keeps "record 1" from matching inside "record 10".
    ASSERT_NE(events[i].payload.find("[DEBUG] record " + std::to_string(i) + '"'),
              std::string::npos)
        << events[i].payload;
  }
  // These are still queued when the process ends.
  for (int i = 0; i < kQueuedRecords; ++i) target.debug("record {}", kQueuedRecords + i);
  target.info("the last record");
}

}  // namespace
}  // namespace twinsift::plugins::log
