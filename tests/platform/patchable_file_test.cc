// Data files changed in place, and the small files beside them (journals) written and removed:
// links at the name are never followed, and the identity tells a changed or replaced file.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/data_file.h"
#include "platform/patchable_file.h"
#include "scratch_dir.h"

namespace twinsift::platform {
namespace {

namespace fs = std::filesystem;
using twinsift::testing::ScratchDir;

// Reads the whole file in binary mode, so the zero bytes a write past the end leaves stay in the
// returned string.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PatchableFile, WritesAtAnOffsetSetsTheLengthAndTellsItsIdentity) {
  const ScratchDir dir("patchable");
  const std::string path = dir.write("store", "0123456789");
  DataFileIdentity read_identity;
  // The identity read_data_file reports is the baseline the open handle's status must match before
  // any change.
  ASSERT_TRUE(read_data_file(path, &read_identity).ok());
  Result<PatchableFile> file = PatchableFile::open(path);
  ASSERT_TRUE(file.ok()) << file.error().message;
  Result<PatchableStatus> before = file->status();
  ASSERT_TRUE(before.ok());
  EXPECT_EQ(before->identity, read_identity);
  EXPECT_TRUE(before->regular);
  EXPECT_EQ(before->link_count, 1U);
  EXPECT_TRUE(before->owned_by_user);

  // Each step as the file shows it after: beyond the end, within, cut shorter.
  const struct {
    std::uint64_t offset;
    std::string bytes;
    std::uint64_t length;
    std::string after;
  } steps[] = {
      {12, "ab", 14, std::string("0123456789\0\0ab", 14)},
      {3, "xyz", 14, std::string("012xyz6789\0\0ab", 14)},
      {0, "", 4, "012x"},
  };
  // Each step writes, sets the length and syncs before reading back. Writing "ab" at 12 on the
  // 10-byte file leaves bytes 10 and 11 as zeros and a length of 14. The last step writes nothing
  // and cuts the file to 4, which keeps the "x" written at offset 3.
  for (const auto& step : steps) {
    ASSERT_TRUE(file->write_at(step.offset, step.bytes).ok());
    ASSERT_TRUE(file->set_length(step.length).ok());
    ASSERT_TRUE(file->sync().ok());
    EXPECT_EQ(read_text(path), step.after);
  }
  Result<PatchableStatus> after = file->status();
  ASSERT_TRUE(after.ok());
  // The inode stays because the file was changed in place, yet the identity differs because its
  // size went from 10 to 4.
  EXPECT_EQ(after->identity.inode, read_identity.inode);
  EXPECT_EQ(after->identity.size, 4U);
  EXPECT_NE(after->identity, read_identity);

  // A second hard link at another name shows in the open handle's link count without reopening.
  fs::create_hard_link(path, dir.at("second"));
  EXPECT_EQ(file->status()->link_count, 2U);
}

TEST(PatchableFile, ReadsAPieceAtAnOffsetAndStopsAtTheEnd) {
  const ScratchDir dir("patchable-read");
  const std::string path = dir.write("store", "0123456789");
  Result<PatchableFile> file = PatchableFile::open(path);
  ASSERT_TRUE(file.ok()) << file.error().message;
  const struct {
    std::uint64_t offset;
    std::size_t room;
    std::string read;
  } cases[] = {
      {0, 4, "0123"}, {6, 4, "6789"}, {7, 8, "789"}, {10, 4, ""}, {25, 4, ""}, {3, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "at " << c.offset << ", room for " << c.room);
    // The buffer is prefilled with '-' so the test can see that read_at touches only the first
    // count bytes. Reads at or past the 10-byte end return zero, and offset 7 with room 8 returns
    // the three bytes left.
    std::string into(c.room, '-');
    const Result<std::size_t> count = file->read_at(c.offset, into);
    ASSERT_TRUE(count.ok()) << count.error().message;
    EXPECT_EQ(into.substr(0, *count), c.read);
    EXPECT_EQ(into.substr(*count), std::string(c.room - *count, '-')) << "written beyond the read";
  }
}

TEST(PatchableFile, RefusesALinkAndTellsAMissingFile) {
  const ScratchDir dir("patchable");
  const std::string target = dir.write("target", "kept");
  fs::create_symlink(target, dir.at("link"));
  const Result<PatchableFile> link = PatchableFile::open(dir.at("link"));
  ASSERT_FALSE(link.ok());
  // The link is refused with the error number ELOOP, while a missing name maps to the not-found
  // kind.
  EXPECT_EQ(link.error().code, ELOOP);
  const Result<PatchableFile> missing = PatchableFile::open(dir.at("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), ErrorKind::kNotFound);

  // A journal is written only at its own name, never through a link.
  const Result<void> through = write_synced_data_file(dir.at("link"), "journal");
  EXPECT_FALSE(through.ok());
  EXPECT_EQ(read_text(target), "kept");
}

TEST(DataFile, AJournalIsWrittenWholeAndRemovedOnce) {
  const ScratchDir dir("journal-file");
  const std::string path = dir.at("store.redo");
  ASSERT_TRUE(write_synced_data_file(path, "a longer first text").ok());
  // The second, shorter text replaces the first whole, so no tail of the longer one remains. The
  // file is left readable and writable by its owner only.
  ASSERT_TRUE(write_synced_data_file(path, "second").ok());
  EXPECT_EQ(read_text(path), "second");
  EXPECT_EQ((fs::status(path).permissions() & fs::perms::all),
            fs::perms::owner_read | fs::perms::owner_write);
  Result<bool> removed = remove_data_file(path);
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE(*removed);
  // Removing an absent name still succeeds but answers false, so a second removal is not an error.
  removed = remove_data_file(path);
  ASSERT_TRUE(removed.ok());
  EXPECT_FALSE(*removed);

  // A link at the name goes itself; its target stays.
  const std::string target = dir.write("target", "kept");
  fs::create_symlink(target, path);
  removed = remove_data_file(path);
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE(*removed);
  EXPECT_EQ(read_text(target), "kept");
}

TEST(DataFile, AReplacementTellsTheIdentityTheNameThenShows) {
  const ScratchDir dir("replace-identity");
  const std::string path = dir.at("store");
  DataFileIdentity written;
  // Replacing at a name that does not exist yet creates it. The identity handed back equals what a
  // later read finds, and its size is the 7 bytes of content.
  ASSERT_TRUE(replace_data_file(path, "content", {}, &written).ok());
  DataFileIdentity read;
  ASSERT_TRUE(read_data_file(path, &read).ok());
  EXPECT_EQ(written, read);
  EXPECT_EQ(written.size, 7U);
}

}  // namespace
}  // namespace twinsift::platform
