#include "plugins/log/log_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/os_error.h"
#include "scratch_dir.h"

namespace twinsift::logging {
namespace {

namespace fs = std::filesystem;
using twinsift::testing::ScratchDir;

constexpr std::string_view kLogName = "Tervolin Twinsift.log";

std::string content_of(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// A log file of `size` bytes made of numbered lines, so that a lost or repeated piece shows.
std::string old_log(std::size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line)
    text += "old record " + std::to_string(line) + "\n";
  text.resize(size);
  return text;
}

class LogFileTest : public ::testing::Test {
 protected:
  // Opens the log file, appends one line through the sink and closes it again.
  Result<void> start_and_log(const std::string& folder, LogFileSettings settings = {}) {
    Result<platform::AppendFile> file = open_log_file(folder, kLogName, settings, now_);
    if (!file) return file.error();
    LogFileSink sink(std::move(*file));
    const std::string line = "new record\n";
    return sink.write({spdlog::level::info, "test", line});
  }

  ScratchDir scratch_{"log-file"};
  const std::chrono::system_clock::time_point now_ = std::chrono::system_clock::now();
  const std::string dated_ = dated_log_file_name(now_);
};

TEST_F(LogFileTest, OnlyAFileBeyondTheLimitIsSetAside) {
  struct Case {
    std::size_t size;
    bool set_aside;
  };
  for (const Case test : {Case{0, false}, Case{40000, false}, Case{40001, true}}) {
    SCOPED_TRACE(test.size);
    const ScratchDir folder("log-file-limit");
    const std::string old = old_log(test.size);
    folder.write(std::string(kLogName), old);

    ASSERT_TRUE(start_and_log(folder.path()).ok());
    if (test.set_aside) {
      EXPECT_EQ(names_in(folder.path()), (std::set<std::string>{std::string(kLogName), dated_}));
      EXPECT_EQ(content_of(folder.path() / dated_), old);
      EXPECT_EQ(content_of(folder.path() / kLogName), "new record\n");
    } else {
      EXPECT_EQ(names_in(folder.path()), std::set<std::string>{std::string(kLogName)});
      EXPECT_EQ(content_of(folder.path() / kLogName), old + "new record\n");
    }
  }
}

TEST_F(LogFileTest, SecondSettingAsideTheSameDayAddsToTheDatedFile) {
  const std::string earlier = old_log(50000);
  const std::string later = "later " + old_log(40001);
  scratch_.write(dated_, earlier);
  scratch_.write(std::string(kLogName), later);

  ASSERT_TRUE(start_and_log(scratch_.path()).ok());
  EXPECT_EQ(names_in(scratch_.path()), (std::set<std::string>{std::string(kLogName), dated_}));
  EXPECT_EQ(content_of(scratch_.path() / dated_), earlier + later);
  EXPECT_EQ(content_of(scratch_.path() / kLogName), "new record\n");
}

TEST_F(LogFileTest, DeleteOldDropsTheOversizedFile) {
  scratch_.write(std::string(kLogName), old_log(40001));
  ASSERT_TRUE(start_and_log(scratch_.path(), {40000, LogRotation::kDeleteOld}).ok());
  EXPECT_EQ(names_in(scratch_.path()), std::set<std::string>{std::string(kLogName)});
  EXPECT_EQ(content_of(scratch_.path() / kLogName), "new record\n");
}

TEST_F(LogFileTest, MissingFolderAndParentsAreCreated) {
  const fs::path folder = scratch_.path() / "data" / "com.tervolin.twinsift" / "logs";
  ASSERT_TRUE(start_and_log(folder).ok());
  EXPECT_EQ(content_of(folder / kLogName), "new record\n");
}

TEST_F(LogFileTest, FailuresCarryTheSystemsError) {
  // A file where the folder should be.
  const std::string not_a_folder = scratch_.write("plain", "x");
  Result<void> started = start_and_log(not_a_folder + "/logs");
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message, platform::os_error(ENOTDIR).message);

  // A folder where the log file should be.
  fs::create_directory(scratch_.path() / kLogName);
  started = start_and_log(scratch_.path());
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message, platform::os_error(EISDIR).message);
}

TEST_F(LogFileTest, EachLineIsInTheFileOnceWritten) {
  Result<platform::AppendFile> file = open_log_file(scratch_.path().string(), kLogName, {}, now_);
  ASSERT_TRUE(file.ok()) << file.error().message;
  LogFileSink sink(std::move(*file));
  std::string expected;
  for (const std::string line : {"one\n", "two\nlines\n"}) {
    ASSERT_TRUE(sink.write({spdlog::level::info, "test", line}).ok());
    expected += line;
    // Read while the sink still holds the file: nothing may wait in a buffer of the process.
    EXPECT_EQ(content_of(scratch_.path() / kLogName), expected);
  }
}

}  // namespace
}  // namespace twinsift::logging
