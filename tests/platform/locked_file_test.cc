/*
 * Tests LockedFile, which holds a lock on a file for as long as the value lives, along with
 * sync_directory and application_data_directory_from. create writes the first bytes under the name
 * with .tmp appended and leaves only the final name, refusing any name or temporary name already
 * in use. try_open answers an empty optional while anyone else, even another open file of this
 * process, holds the lock. A move passes the lock on, destroying the holder releases it, and
 * remove deletes the file itself.
 */
#include "platform/locked_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/data_directory.h"
#include "platform/filesystem.h"
#include "platform/sync_directory.h"
#include "scratch_dir.h"

namespace twinsift::platform {
namespace {

namespace fs = std::filesystem;
using twinsift::testing::ScratchDir;

// Whether somebody holds the lock of `path`, as another would-be holder sees it.
bool held_by_someone(const std::string& path) {
  // An error means the probe failed, an empty optional means the lock is held elsewhere; a taken
  // lock is dropped at once, so the probe leaves nothing held.
  Result<std::optional<LockedFile>> attempt = LockedFile::try_open(path);
  EXPECT_TRUE(attempt.ok()) << attempt.error().message;
  return attempt.ok() && !attempt->has_value();
}

TEST(LockedFile, CreatedLockedWithItsFirstBytesUnderItsFinalNameOnly) {
  const ScratchDir dir("locked-file");
  const std::string path = dir.at("a.journal");
  Result<LockedFile> file = LockedFile::create(path, "first\n");
  ASSERT_TRUE(file.ok()) << file.error().message;
  EXPECT_EQ(file->path(), path);
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  EXPECT_EQ(*read_file(path), "first\n");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Another open file of this very process is another would-be holder.
  EXPECT_TRUE(held_by_someone(path));

  ASSERT_TRUE(file->append("second\n").ok());
  // Appending nothing still succeeds.
  ASSERT_TRUE(file->append("").ok());
  ASSERT_TRUE(file->sync().ok());
  // read_all gives the whole file from its start, including the bytes written by create.
  EXPECT_EQ(*file->read_all(), "first\nsecond\n");
  EXPECT_EQ(*read_file(path), "first\nsecond\n");
}

TEST(LockedFile, ClosingReleasesTheLockAndKeepsTheFile) {
  const ScratchDir dir("locked-file");
  const std::string path = dir.at("a.journal");
  std::optional<LockedFile> holder;
  {
    Result<LockedFile> file = LockedFile::create(path, "x");
    ASSERT_TRUE(file.ok()) << file.error().message;
    // Moving into holder hands the open file and its lock over to holder.
    holder.emplace(std::move(*file));
    // The moved-from value has nothing to write to, and its end releases nothing.
    EXPECT_FALSE(file->append("y").ok());
  }
  // The lock outlives the scope of file because holder owns it now.
  EXPECT_TRUE(held_by_someone(path));
  // Resetting holder releases the lock but leaves the file on disk.
  holder.reset();
  EXPECT_TRUE(fs::exists(path));
  Result<std::optional<LockedFile>> taken = LockedFile::try_open(path);
  ASSERT_TRUE(taken.ok()) << taken.error().message;
  ASSERT_TRUE(taken->has_value());
  EXPECT_EQ(*(*taken)->read_all(), "x");
  EXPECT_TRUE(held_by_someone(path));
  ASSERT_TRUE((*taken)->append("z").ok());

  // remove deletes the file while it is still held; afterwards try_open reports not found rather
  // than an empty optional.
  ASSERT_TRUE((*taken)->remove().ok());
  EXPECT_FALSE(fs::exists(path));
  const Result<std::optional<LockedFile>> gone = LockedFile::try_open(path);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind(), ErrorKind::kNotFound);
}

TEST(LockedFile, CreationNeverTakesAnExistingName) {
  const ScratchDir dir("locked-file");
  const std::string taken = dir.write("taken", "kept");
  // The existing file's contents are kept and no temporary is left behind.
  const Result<LockedFile> over_file = LockedFile::create(taken, "new");
  ASSERT_FALSE(over_file.ok());
  EXPECT_EQ(over_file.error().code, EEXIST);
  EXPECT_EQ(*read_file(taken), "kept");
  EXPECT_FALSE(fs::exists(taken + ".tmp"));

  // A temporary name in use is some other creator's (or its leftover): not touched either.
  const std::string busy = dir.at("busy");
  dir.write("busy.tmp", "other");
  const Result<LockedFile> over_temporary = LockedFile::create(busy, "new");
  ASSERT_FALSE(over_temporary.ok());
  EXPECT_EQ(over_temporary.error().code, EEXIST);
  EXPECT_EQ(*read_file(busy + ".tmp"), "other");
  EXPECT_FALSE(fs::exists(busy));

  // A missing parent folder is not made, so creation fails as not found.
  const Result<LockedFile> no_folder = LockedFile::create(dir.at("none/a"), "new");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().kind(), ErrorKind::kNotFound);
}

TEST(LockedFile, OnlyRegularFilesAreLocked) {
  const ScratchDir dir("locked-file");
  dir.write("target", "x");
  fs::create_symlink(dir.at("target"), dir.at("link"));
  fs::create_directory(dir.at("folder"));
  for (const char* name : {"link", "folder"}) {
    const Result<std::optional<LockedFile>> attempt = LockedFile::try_open(dir.at(name));
    EXPECT_FALSE(attempt.ok()) << name;
  }
  // The refused attempt through the link left its target unlocked.
  EXPECT_FALSE(held_by_someone(dir.at("target")));
}

TEST(SyncDirectory, SyncsAFolderAndRefusesAnythingElse) {
  const ScratchDir dir("sync-directory");
  EXPECT_TRUE(sync_directory(dir.path().string()).ok());
  const Result<void> missing = sync_directory(dir.at("none"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), ErrorKind::kNotFound);
  // dir.write returns the new file's path, which sync_directory refuses with ENOTDIR.
  const Result<void> file = sync_directory(dir.write("file", "x"));
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().code, ENOTDIR);
}

// An absolute xdg value is used, else home's .local/share; an empty or relative xdg falls back to
// home, and with no usable home the answer is empty.
TEST(ApplicationDataDirectory, XdgWhenAbsoluteElseLocalShareInHome) {
  using Text = std::optional<std::string>;
  const struct {
    Text xdg, home, expected;
  } cases[] = {
      {"/x/data", "/home/u", "/x/data/com.tervolin.twinsift"},
      {"/x/data/", std::nullopt, "/x/data/com.tervolin.twinsift"},
      {std::nullopt, "/home/u", "/home/u/.local/share/com.tervolin.twinsift"},
      {"", "/home/u/", "/home/u/.local/share/com.tervolin.twinsift"},
      {"relative/data", "/home/u", "/home/u/.local/share/com.tervolin.twinsift"},
      {"/", "/home/u", "/com.tervolin.twinsift"},
      {std::nullopt, std::nullopt, std::nullopt},
      {"relative", "", std::nullopt},
  };
  // Trailing slashes are not doubled, and "/" as the xdg value gives a folder directly under the
  // root.
  for (const auto& c : cases) {
    EXPECT_EQ(application_data_directory_from(c.xdg, c.home), c.expected)
        << c.xdg.value_or("(unset)") << " " << c.home.value_or("(unset)");
  }
}

}  // namespace
}  // namespace twinsift::platform
