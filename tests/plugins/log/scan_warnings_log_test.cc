// The scan's warnings about files it skips reach the log file, where a user who started the
// program from the menu (whose console nobody reads) finds them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/logging.h"
#include "commands/scan_duplicates.h"
#include "platform/testing/captured_output.h"
#include "platform/testing/child_process.h"
#include "plugins/log/fake_app_handle.h"
#include "plugins/log/log_dispatcher.h"
#include "plugins/log/log_output.h"
#include "scratch_dir.h"

namespace twinsift::plugins::log {
namespace {

namespace fs = std::filesystem;
using platform::testing::CapturedOutput;
using ::testing::HasSubstr;

std::string content_of(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(ScanWarningsLog, SkippedNamesAndOverlongPathsAreInTheLogFile) {
  const twinsift::testing::ScratchDir scratch("scan-warnings-log");
  const fs::path tree = scratch.path() / "tree";
  fs::create_directories(tree);
  std::ofstream(tree / "bad\xFF\x1b[2J.txt") << "x";
  // Deep enough that the walk meets paths longer than the system accepts.
  ASSERT_TRUE(platform::testing::make_nested_directories(tree.string(), "deep", 1000).ok());

  CapturedOutput console = CapturedOutput::create_pipe();
  CapturedOutput errors = CapturedOutput::create_pipe();
  {
    // Every copy of the captured streams goes with this block, before they are finished.
    auto app = std::make_shared<testing::FakeAppHandle>();
    const OutputEnvironment environment{app, std::nullopt, console.stream(), errors.stream(),
                                        std::chrono::system_clock::now()};
    Result<std::vector<std::shared_ptr<LineSink>>> outputs = build_log_outputs(
        {{LogOutput::Folder{(scratch.path() / "logs").string()}}}, {}, environment);
    ASSERT_TRUE(outputs.ok()) << outputs.error().message;
    base::install_sinks(
        {std::make_shared<LogDispatcher>(DispatchSettings{}, std::move(*outputs), errors.stream())},
        spdlog::level::trace);
    const auto answer = commands::scan_duplicates({tree.string()});
    base::install_sinks({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, spdlog::level::trace);
    ASSERT_TRUE(answer.ok()) << answer.error().message;
  }
  EXPECT_EQ(console.finish(), "");
  EXPECT_EQ(errors.finish(), "");

  const std::string log = content_of(scratch.path() / "logs" / "Tervolin Twinsift.log");
  EXPECT_THAT(log, HasSubstr("[app::scanner][WARN] Skipping $'" + tree.string() +
                             "/bad\\xFF\\x1B[2J.txt': file name is not valid UTF-8\n"));
  EXPECT_THAT(log, HasSubstr("File name too long (os error 36)"));
  // Every record is one line: no raw escape from the hostile name.
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace twinsift::plugins::log
