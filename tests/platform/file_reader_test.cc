#include "platform/file_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include "base/concurrency_test_support.h"
#include "platform/cache_directory.h"
#include "platform/create_directories.h"
#include "platform/owned_fd.h"
#include "platform/posix/page_cache_probe.h"
#include "platform/testing/special_files.h"
#include "scratch_dir.h"

namespace twinsift::platform {
namespace {

namespace fs = std::filesystem;
using twinsift::testing::ScratchDir;

std::string read_text(const FileReader& file, std::uint64_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  const Result<std::size_t> count =
      file.read_at(offset, std::as_writable_bytes(std::span(bytes.data(), bytes.size())));
  EXPECT_TRUE(count.ok()) << count.error().message;
  bytes.resize(count.ok() ? *count : 0);
  return bytes;
}

TEST(FileReader, ReadsAtAnyOffsetFollowingLinksAndAnswersZeroAtTheEnd) {
  const ScratchDir dir("file-reader");
  dir.write("data", "0123456789");
  fs::create_symlink(dir.path() / "data", dir.path() / "link");

  for (const char* name : {"data", "link"}) {
    Result<FileReader> file = FileReader::open(dir.at(name));
    ASSERT_TRUE(file.ok()) << file.error().message;
    file->advise_sequential();
    EXPECT_EQ(read_text(*file, 0, 4), "0123");
    EXPECT_EQ(read_text(*file, 7, 100), "789");
    EXPECT_EQ(read_text(*file, 10, 5), "");
    EXPECT_EQ(read_text(*file, 1'000'000, 5), "");
    // An offset no file can have is refused rather than wrapped to a negative one.
    const Result<std::size_t> far = file->read_at(~0ull, std::span<std::byte>());
    ASSERT_FALSE(far.ok());
    EXPECT_EQ(far.error().code, EINVAL);
  }
}

TEST(FileReader, RefusesWhatIsNotARegularFileWithoutBlocking) {
  const ScratchDir dir("file-reader");
  ASSERT_TRUE(testing::make_fifo(dir.at("fifo")).ok());
  // A plain open of a pipe without a writer would wait here for ever.
  const Result<FileReader> fifo = FileReader::open(dir.at("fifo"));
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.error().code, 0);
  EXPECT_EQ(fifo.error().message, "Not a regular file");

  const Result<FileReader> folder = FileReader::open(dir.path().string());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message, "Is a directory (os error 21)");

  const Result<FileReader> missing = FileReader::open(dir.at("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

// Reading ahead brings a range into memory without a read by the caller, and the question
// whether a range is in memory answers for the range as far as the file reaches. Where the
// system cannot say what is in memory, or cannot drop the file's pages (a file system in memory),
// the test says so and stops.
TEST(FileReader, ReadingAheadBringsTheRangeAskedForIntoMemory) {
  const ScratchDir dir("read-ahead");
  const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const std::uint64_t size = 64 * page + 100;
  const std::string path = dir.write("data", std::string(size, 'x'));
  Result<FileReader> file = FileReader::open(path);
  ASSERT_TRUE(file.ok()) << file.error().message;
  EXPECT_TRUE(file->in_memory(5, 0));  // nothing asked, nothing missing
  EXPECT_EQ(read_text(*file, 0, size).size(), size);
  if (!file->in_memory(0, size)) GTEST_SKIP() << "this system does not tell what is in memory";

  const OwnedFd other(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(other.valid());
  ASSERT_EQ(fdatasync(other.get()), 0);
  ASSERT_EQ(posix_fadvise(other.get(), 0, 0, POSIX_FADV_DONTNEED), 0);
  if (file->in_memory(0, page)) GTEST_SKIP() << "this file system keeps its files in memory";
  EXPECT_FALSE(file->in_memory(0, size));

  file->advise_will_need(8 * page, 4 * page);
  EXPECT_TRUE(base::testing::eventually([&] { return file->in_memory(8 * page, 4 * page); }));
  EXPECT_FALSE(file->in_memory(40 * page, page));  // only what was asked for

  // A range reaching past the end counts as far as the file goes; one wholly past it, never.
  file->advise_will_need(64 * page, 10 * page);
  EXPECT_TRUE(base::testing::eventually([&] { return file->in_memory(64 * page, 10 * page); }));
  EXPECT_FALSE(file->in_memory(size + 10 * page, 1));

  // Ranges at the far end of what an offset can hold are passed over without harm.
  const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
  file->advise_will_need(largest, 10);
  file->advise_will_need(largest - 5, largest);
  EXPECT_FALSE(file->in_memory(largest, 1));
  EXPECT_FALSE(file->in_memory(largest - 5, largest));
  EXPECT_EQ(read_text(*file, 0, 4), "xxxx");
}

// The two ways of asking what is in memory agree: the kernel's count of cached pages and, where
// the kernel has no such count, a read of the range's last byte that must not wait.
TEST(PageCacheProbe, TheCountAndTheReadThatMustNotWaitAgree) {
  const ScratchDir dir("page-cache-probe");
  const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const std::uint64_t size = 16 * page;
  const std::string path = dir.write("data", std::string(size, 'y'));
  const OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());
  std::string bytes(size, '\0');
  ASSERT_EQ(pread(fd.get(), bytes.data(), size, 0), static_cast<ssize_t>(size));

  const std::optional<bool> counted = posix::range_cached(fd.get(), 0, size, size);
  EXPECT_TRUE(posix::last_byte_readable_at_once(fd.get(), 0, size));
  if (counted) {
    EXPECT_TRUE(*counted);
    // Pages past the length given count as missing; up to the file's own end, they are there.
    EXPECT_FALSE(*posix::range_cached(fd.get(), 0, size + 10 * page, size + 10 * page));
    EXPECT_TRUE(*posix::range_cached(fd.get(), 0, size + 10 * page, size));
  }

  ASSERT_EQ(fdatasync(fd.get()), 0);
  ASSERT_EQ(posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED), 0);
  if (posix::last_byte_readable_at_once(fd.get(), 0, page)) {
    GTEST_SKIP() << "this file system keeps its files in memory";
  }
  if (counted) {
    EXPECT_FALSE(*posix::range_cached(fd.get(), 8 * page, page, size));
  }
  EXPECT_FALSE(posix::last_byte_readable_at_once(fd.get(), 8 * page, page));
}

TEST(CreateDirectories, MakesEveryMissingParentAndAcceptsAnExistingFolder) {
  const ScratchDir dir("create-directories");
  const std::string deep = dir.at("a/b//c/");
  ASSERT_TRUE(create_directories(deep).ok());
  EXPECT_TRUE(fs::is_directory(dir.path() / "a/b/c"));
  EXPECT_EQ(fs::status(dir.path() / "a/b").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(create_directories(dir.at("a/b/c")).ok());

  dir.write("file", "x");
  for (const char* blocked : {"file", "file/below"}) {
    const Result<void> made = create_directories(dir.at(blocked));
    ASSERT_FALSE(made.ok()) << blocked;
    EXPECT_EQ(made.error().code, ENOTDIR) << blocked;
  }
  EXPECT_FALSE(create_directories("").ok());
}

TEST(UserCacheDirectory, XdgWhenAbsoluteElseDotCacheInHome) {
  using Text = std::optional<std::string>;
  const struct {
    Text xdg, home, expected;
  } cases[] = {
      {"/x/cache", "/home/u", "/x/cache"},
      {"/x/cache", std::nullopt, "/x/cache"},
      {std::nullopt, "/home/u", "/home/u/.cache"},
      {"", "/home/u/", "/home/u/.cache"},
      {"relative/cache", "/home/u", "/home/u/.cache"},
      {std::nullopt, std::nullopt, std::nullopt},
      {"relative", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(user_cache_directory_from(c.xdg, c.home), c.expected)
        << c.xdg.value_or("(unset)") << " " << c.home.value_or("(unset)");
  }
}

}  // namespace
}  // namespace twinsift::platform
