#include "platform/file_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/cache_directory.h"
#include "platform/create_directories.h"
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
