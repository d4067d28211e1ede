/*
 * Exercises the platform layer against the live system: error values built from error numbers,
 * path and process queries, local time conversion, and file status and listing calls. The
 * FilesystemTree fixture builds a scratch tree for each test, holding a file, a subfolder, a link
 * to the file, a dangling link and a named pipe. Its tests compare each call's answer with what
 * the standard library or a path-based call reports for the same entry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/testing/special_files.h"
#include "scratch_dir.h"

namespace twinsift::platform {
namespace {

TEST(OsError, CarriesTheCodeAndTheSystemText) {
  // The message pairs the system's text for the number with the number itself in parentheses.
  const Error error = os_error(2);
  EXPECT_EQ(error.code, 2);
  EXPECT_EQ(error.message, "No such file or directory (os error 2)");
  EXPECT_EQ(os_error(13).message, "Permission denied (os error 13)");
}

// Callers branch on the kind, so each error number must land in the kind that says what it means.
TEST(OsError, KindFollowsTheErrorNumber) {
  const std::pair<int, ErrorKind> cases[] = {
      {ENOENT, ErrorKind::kNotFound},
      {ENOTDIR, ErrorKind::kNotFound},
      {EEXIST, ErrorKind::kAlreadyExists},
      {EACCES, ErrorKind::kPermissionDenied},
      {EPERM, ErrorKind::kPermissionDenied},
      {EROFS, ErrorKind::kReadOnlyFileSystem},
      {EMLINK, ErrorKind::kTooManyLinks},
      {EXDEV, ErrorKind::kCrossDevice},
      {ENAMETOOLONG, ErrorKind::kNameTooLong},
      {EIO, ErrorKind::kOther},
      {ENOSPC, ErrorKind::kOther},
      {EAGAIN, ErrorKind::kOther},
      {0, ErrorKind::kOther},
  };
  // Numbers outside the named kinds, zero included, fall into kOther, as does an error built from
  // plain text with no number.
  for (const auto& [code, kind] : cases) EXPECT_EQ(os_error(code).kind(), kind) << code;
  EXPECT_EQ(plain_error("found by the program").kind(), ErrorKind::kOther);
}

TEST(Filesystem, CurrentDirectoryAndCanonicalPaths) {
  const Result<std::string> cwd = current_directory();
  ASSERT_TRUE(cwd.ok());
  EXPECT_EQ(*cwd, std::filesystem::current_path().string());

  EXPECT_EQ(*canonical_path("/"), "/");
  // Dot segments and a trailing slash are resolved, and the result must match the standard
  // library's canonical form of the same folder.
  EXPECT_EQ(*canonical_path("/tmp/../tmp/./"), std::filesystem::canonical("/tmp").string());

  const Result<std::string> missing = canonical_path("/no/such/place/here");
  ASSERT_FALSE(missing.ok());
  // A path that does not exist fails with error number 2, in the same message format os_error
  // produces.
  EXPECT_EQ(missing.error().code, 2);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

TEST(Process, ExecutableFileName) {
  const Result<std::string> name = executable_file_name();
  ASSERT_TRUE(name.ok()) << name.error().message;
  // The answer is the test binary's own file name, so this holds only when the suite runs as
  // twinsift_tests.
  EXPECT_EQ(*name, "twinsift_tests");
}

TEST(Process, ProcessIdIsTheSystemsNumberOfThisProcess) {
  // On Linux, /proc/self is a link whose text is the calling process's number, which gives an
  // independent value to compare.
  EXPECT_EQ(std::to_string(process_id()), std::filesystem::read_symlink("/proc/self").string());
}

TEST(Clock, LocalTimeMinusItsOffsetIsUtc) {
  using namespace std::chrono;
  const system_clock::time_point instants[] = {
      sys_days{year{2026} / 12 / 14} + hours{9} + minutes{30} + milliseconds{123},
      sys_days{year{1969} / 7 / 20} + hours{20} + minutes{17} + milliseconds{40},
      sys_days{year{2024} / 2 / 29} + hours{23} + minutes{59} + seconds{59} + milliseconds{999},
      system_clock::time_point{},
  };
  for (const auto instant : instants) {
    const LocalDateTime local = to_local_time(instant);
    const auto local_as_utc = sys_days{year{local.year} / local.month / local.day} +
                              hours{local.hour} + minutes{local.minute} + seconds{local.second} +
                              nanoseconds{local.nanosecond};
    // The local fields read as if they were UTC, minus the reported offset, must give back the
    // original instant to the nanosecond. This is checked for instants before the epoch, after it
    // and at the epoch itself.
    EXPECT_EQ(local_as_utc - seconds{local.utc_offset_seconds}, instant);
    EXPECT_LT(local.nanosecond, 1'000'000'000u);
  }
}

namespace fs = std::filesystem;

class FilesystemTree : public ::testing::Test {
 protected:
  // Links get relative targets, so "link" resolves to file.txt in the same folder and "dangling"
  // to a name that never exists.
  void SetUp() override {
    fs::create_directories(dir_ / "sub");
    std::ofstream(dir_ / "file.txt") << "hello";
    fs::create_symlink("file.txt", dir_ / "link");
    fs::create_symlink("missing", dir_ / "dangling");
    ASSERT_TRUE(testing::make_fifo((dir_ / "pipe").string()).ok());
  }
  std::string at(const char* name) const { return (dir_ / name).string(); }
  // scratch_ is declared before dir_, so it is built first and dir_ can take its path.
  const twinsift::testing::ScratchDir scratch_{"platform"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(FilesystemTree, ListsEveryKindWithoutFollowingLinks) {
  Result<std::vector<DirectoryEntry>> listing = list_directory(dir_.string());
  ASSERT_TRUE(listing.ok());
  std::vector<std::pair<std::string, FileKind>> seen;
  for (const DirectoryEntry& entry : *listing) seen.emplace_back(entry.name, entry.kind);
  // Listing order is not fixed, so the pairs are sorted before comparing. Each link is reported as
  // a link whatever it points to, and the pipe as kOther.
  std::sort(seen.begin(), seen.end());
  const std::vector<std::pair<std::string, FileKind>> expected = {{"dangling", FileKind::kSymlink},
                                                                  {"file.txt", FileKind::kFile},
                                                                  {"link", FileKind::kSymlink},
                                                                  {"pipe", FileKind::kOther},
                                                                  {"sub", FileKind::kDirectory}};
  EXPECT_EQ(seen, expected);

  const Result<std::vector<DirectoryEntry>> not_a_dir = list_directory(at("file.txt"));
  ASSERT_FALSE(not_a_dir.ok());
  // Listing a regular file fails with error 20 rather than returning an empty list.
  EXPECT_EQ(not_a_dir.error().message, "Not a directory (os error 20)");
  EXPECT_EQ(list_directory(at("nothing")).error().kind(), ErrorKind::kNotFound);
}

TEST_F(FilesystemTree, StatusFollowsLinksOnlyWhenAsked) {
  const Result<FileStatus> file = file_status(at("file.txt"), false);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file->kind, FileKind::kFile);
  EXPECT_EQ(file->len, 5u);
  EXPECT_EQ(file->link_count, 1u);

  EXPECT_EQ(file_status(at("link"), false)->kind, FileKind::kSymlink);
  const Result<FileStatus> through = file_status(at("link"), true);
  EXPECT_EQ(through->kind, FileKind::kFile);
  // Followed, the link reports the file's own inode and device, the pair that identifies the same
  // file.
  EXPECT_EQ(through->inode, file->inode);
  EXPECT_EQ(through->device, file->device);
  EXPECT_EQ(file_status(at("dangling"), true).error().kind(), ErrorKind::kNotFound);
  EXPECT_EQ(file_status(at("pipe"), true)->kind, FileKind::kOther);

  EXPECT_EQ(*read_link(at("link")), "file.txt");
  EXPECT_FALSE(read_link(at("file.txt")).ok());
  EXPECT_EQ(*read_file(at("file.txt")), "hello");
  EXPECT_EQ(read_file(at("nothing")).error().kind(), ErrorKind::kNotFound);
}

// An entry's status read in its open folder is the one read by its path, case by case, and a
// second listing of the same handle starts again from the first record.
TEST_F(FilesystemTree, AnOpenFolderAnswersAsThePathsDo) {
  Result<OpenFolder> folder = OpenFolder::open(dir_.string());
  ASSERT_TRUE(folder.ok());
  // Two results match when both failed with the same code and message, or both succeeded with the
  // same kind, length, inode, device and modification time.
  const auto same = [](const Result<FileStatus>& a, const Result<FileStatus>& b) {
    if (a.ok() != b.ok()) return false;
    if (!a.ok()) return a.error().code == b.error().code && a.error().message == b.error().message;
    return a->kind == b->kind && a->len == b->len && a->inode == b->inode &&
           a->device == b->device && a->modified_ns == b->modified_ns;
  };
  // Each name is asked both followed and unfollowed, the missing name included, so error answers
  // must agree too.
  for (const char* name : {"file.txt", "link", "dangling", "pipe", "sub", "nothing"}) {
    for (const bool follow : {false, true}) {
      SCOPED_TRACE(std::string(name) + (follow ? " followed" : ""));
      EXPECT_TRUE(same(folder->entry_status(name, follow), file_status(at(name), follow)));
    }
  }
  const auto names = [](const Result<std::vector<DirectoryEntry>>& listing) {
    std::vector<std::string> out;
    for (const DirectoryEntry& entry : *listing) out.push_back(entry.name);
    std::sort(out.begin(), out.end());
    return out;
  };
  const Result<std::vector<DirectoryEntry>> first = folder->list();
  const Result<std::vector<DirectoryEntry>> second = folder->list();
  ASSERT_TRUE(first.ok() && second.ok());
  // The first listing from the handle must hold the same names as a fresh path-based listing.
  EXPECT_EQ(names(first), names(list_directory(dir_.string())));
  EXPECT_EQ(names(second), names(first));

  EXPECT_EQ(OpenFolder::open(at("file.txt")).error().message, "Not a directory (os error 20)");
  EXPECT_EQ(OpenFolder::open(at("nothing")).error().kind(), ErrorKind::kNotFound);
}

TEST(Environment, VariablesAndHome) {
  // A name that is surely unset gives an empty optional rather than an empty string.
  EXPECT_FALSE(environment_variable("TWINSIFT_SURELY_UNSET_VARIABLE").has_value());
  const std::optional<std::string> path = environment_variable("PATH");
  ASSERT_TRUE(path.has_value());
  EXPECT_FALSE(path->empty());
  const std::optional<std::string> home = home_directory();
  ASSERT_TRUE(home.has_value());
  // The home directory must exist as a folder on the machine running the tests.
  EXPECT_TRUE(fs::is_directory(*home));
}

}  // namespace
}  // namespace twinsift::platform
