/*
 * Tests how opening the log file treats what a folder already holds: a live log beyond the size
 * limit is set aside under a dated name, appended to one of that day, or deleted; missing folders
 * are made; failures carry the system's error; dated logs past a byte bound are removed. Each test
 * fills a ScratchDir, opens and writes one line through start_and_log, then compares the folder's
 * names and file contents. The fixture fixes one instant, so the dated name the test expects is
 * the one the code picks.
 */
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

namespace twinsift::plugins::log {
namespace {

namespace fs = std::filesystem;
using twinsift::testing::ScratchDir;

// The live log's name; is_dated_log_file_name must reject it, so rotation and the bound never take
// it for a set-aside log.
constexpr std::string_view kLogName = "Tervolin Twinsift.log";

std::string content_of(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  // Read in binary mode so line feeds come back byte for byte, as the sink wrote them.
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  // Only file names go in, and a set ignores listing order, so whole folders compare with one
  // equality.
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// A log file of `size` bytes made of numbered lines, so that a lost or repeated piece shows.
std::string old_log(std::size_t size) {
  std::string text;
  // Whole lines are added until the size is reached, then resize cuts the last one; for 15 bytes,
  // "old record 0\n" gives 13, the next line brings 26, cut back to 15. Size 0 yields an empty
  // string.
  for (int line = 0; text.size() < size; ++line)
    text += "old record " + std::to_string(line) + "\n";
  text.resize(size);
  return text;
}

class LogFileTest : public ::testing::Test {
 protected:
  // Opens the log file, appends one line through the sink and closes it again.
  Result<void> start_and_log(const std::string& folder, LogFileSettings settings = {}) {
    // The fixture's instant is passed in, so the name a set-aside file gets equals dated_.
    Result<platform::AppendFile> file = open_log_file(folder, kLogName, settings, now_);
    if (!file) return file.error();
    LogFileSink sink(std::move(*file));
    const std::string line = "new record\n";
    // The line already ends in a feed, and the sink is expected to write it unchanged.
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
  // With default settings the limit sits at 40000 bytes: a file of exactly that size is kept and
  // appended to, and one byte more sets it aside.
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
  // The prefix keeps the two texts apart; the dated file is over the limit too but is only
  // appended to, never set aside itself.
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
  // The size limit, the rotation, then the byte bound on set-aside logs.
  ASSERT_TRUE(start_and_log(scratch_.path(), {40000, LogRotation::kDeleteOld, 50'000'000}).ok());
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
  // A plain file as a path component makes creating the folder fail with ENOTDIR.
  Result<void> started = start_and_log(not_a_folder + "/logs");
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message, platform::os_error(ENOTDIR).message);

  // A folder where the log file should be.
  fs::create_directory(scratch_.path() / kLogName);
  // The directory named like the log makes opening it fail with EISDIR.
  started = start_and_log(scratch_.path());
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message, platform::os_error(EISDIR).message);
}

TEST_F(LogFileTest, EachLineIsInTheFileOnceWritten) {
  Result<platform::AppendFile> file = open_log_file(scratch_.path().string(), kLogName, {}, now_);
  ASSERT_TRUE(file.ok()) << file.error().message;
  LogFileSink sink(std::move(*file));
  std::string expected;
  // The second line holds two feeds, so a record spanning lines must land whole.
  for (const std::string line : {"one\n", "two\nlines\n"}) {
    ASSERT_TRUE(sink.write({spdlog::level::info, "test", line}).ok());
    expected += line;
    // Read while the sink still holds the file: nothing may wait in a buffer of the process.
    EXPECT_EQ(content_of(scratch_.path() / kLogName), expected);
  }
}

// Set-aside logs are kept newest first up to the bound; older ones go at the start, and nothing
// but dated logs is touched.
TEST_F(LogFileTest, OldSetAsideLogsBeyondTheBoundAreRemoved) {
  struct Case {
    std::uint64_t bound;
    std::set<std::string> kept;
  };
  // None has exactly the dated form; at 5000 bytes each they would pass every bound if they
  // counted, yet all must stay.
  const std::string others[] = {"app-notes.log", "app-2020-01-01.log.gz", "my-2020-01-01.log"};
  for (const Case& test : {
           // Newest first the sizes are 200, 100 and 300, so totals run 200, 300, 600: a bound of
           // 600 keeps all three, 599 drops the oldest, 299 keeps only the newest.
           Case{1'000, {"app-2024-03-01.log", "app-2024-02-01.log", "app-2023-12-31.log"}},
           Case{600, {"app-2024-03-01.log", "app-2024-02-01.log", "app-2023-12-31.log"}},
           Case{599, {"app-2024-03-01.log", "app-2024-02-01.log"}},
           Case{300, {"app-2024-03-01.log", "app-2024-02-01.log"}},
           Case{299, {"app-2024-03-01.log"}},
           Case{10, {"app-2024-03-01.log"}},  // the newest stays whatever its size
       }) {
    SCOPED_TRACE(test.bound);
    const ScratchDir folder("log-file-bound");
    folder.write("app-2023-12-31.log", old_log(300));
    folder.write("app-2024-02-01.log", old_log(100));
    folder.write("app-2024-03-01.log", old_log(200));
    for (const std::string& other : others) folder.write(other, old_log(5'000));
    ASSERT_TRUE(
        start_and_log(folder.path(), {40000, LogRotation::kRenameWithDate, test.bound}).ok());
    std::set<std::string> expected = test.kept;
    expected.insert(std::string(kLogName));
    expected.insert(std::begin(others), std::end(others));
    EXPECT_EQ(names_in(folder.path()), expected);
  }
  // The log set aside at this start counts as the newest.
  scratch_.write("app-2000-01-01.log", old_log(100));
  scratch_.write(std::string(kLogName), old_log(40001));
  // The 40001 bytes set aside now fit the 40050 bound alone, but adding the 100-byte file exceeds
  // it, so that older file is removed.
  ASSERT_TRUE(start_and_log(scratch_.path(), {40000, LogRotation::kRenameWithDate, 40'050}).ok());
  EXPECT_EQ(names_in(scratch_.path()), (std::set<std::string>{std::string(kLogName), dated_}));
}

TEST(DatedLogFileName, OnlyTheDatedFormCounts) {
  EXPECT_TRUE(is_dated_log_file_name("app-2024-05-06.log"));
  EXPECT_TRUE(is_dated_log_file_name(dated_log_file_name(std::chrono::system_clock::now())));
  // Each name breaks the form in one way: a one-digit month, a suffix, a letter for a digit, the
  // live name, a prefix, empty.
  for (const char* name : {"app-2024-5-06.log", "app-2024-05-06.log.1", "app-2024-05-0x.log",
                           "Tervolin Twinsift.log", "xapp-2024-05-06.log", ""}) {
    EXPECT_FALSE(is_dated_log_file_name(name)) << name;
  }
}

}  // namespace
}  // namespace twinsift::plugins::log
