// Copies on an NTFS drive mounted through ntfs-3g, as desktops mount Windows disks: a FUSE file
// system that refuses the "no replace" rename (so a copy is moved aside by a link and an unlink)
// and keeps a name removed from a file that is open under a hidden name until the file is closed.
// The deletion still answers the space it really freed, and the restore still gives every path a
// file of its own again. Needs root, ntfs-3g, mkfs.ntfs and /dev/fuse; skipped without.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "commands/dedupe.h"
#include "commands/file_tree.h"
#include "commands/pending_runs.h"
#include "commands/recorded_paths.h"
#include "commands/restore_duplicates.h"
#include "platform/file_operations.h"
#include "platform/file_system_space.h"
#include "platform/testing/loop_drive.h"

namespace twinsift::commands {
namespace {

namespace fs = std::filesystem;
using platform::testing::Driver;
using platform::testing::LoopDrive;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using twinsift::testing::read_file;
using twinsift::testing::same_file;

// Bytes no other seed gives, above the size the scan looks at.
std::string content(unsigned seed, std::size_t length = 3'000'000) {
  std::mt19937 random(seed);
  std::string bytes(length, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

class NtfsFuseDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::optional<std::string> why = LoopDrive::missing_means("ntfs", Driver::kFuse)) {
      GTEST_SKIP() << *why;
    }
    Result<LoopDrive> made =
        LoopDrive::create(folder_.path().string(), "ntfs", 96ULL << 20, Driver::kFuse);
    ASSERT_TRUE(made.ok()) << made.error().message;
    drive_.emplace(std::move(*made));
  }

  std::string at(const std::string& relative) const {
    return drive_->mount_point() + "/" + relative;
  }

  std::string write(const std::string& relative, const std::string& bytes) const {
    const std::string path = at(relative);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // The group the scan would send: `kept` and its `copies`, all holding `bytes`.
  DuplicateGroup group(const std::string& kept, const std::vector<std::string>& copies,
                       const std::string& bytes) const {
    DuplicateGroup sent;
    sent.name = fs::path(kept).filename().string();
    sent.extension = file_extension(sent.name);
    sent.path = at(kept);
    for (const std::string& copy : copies) sent.files.push_back(at(copy));
    sent.file_size = bytes.size();
    sent.group_size = bytes.size() * (copies.size() + 1);
    sent.duplicates_size = bytes.size() * copies.size();
    sent.hash = twinsift::testing::hash_hex(bytes);
    return sent;
  }

  // The drive's free bytes now, as the drive list shows them.
  std::uint64_t free_bytes() const {
    const Result<platform::SpaceInfo> space = platform::file_system_space(drive_->mount_point());
    EXPECT_TRUE(space.ok()) << space.error().message;
    return space ? space->available : 0;
  }

  // Asked of ntfs-3g itself, not of the kernel's copy of its answers.
  platform::FileStatus status(const std::string& relative) const {
    const Result<platform::FileStatus> found =
        platform::native_file_operations().status(at(relative));
    EXPECT_TRUE(found.ok()) << relative;
    return found ? *found : platform::FileStatus{};
  }

  // Declared first, so the drive is unmounted before its folder goes.
  twinsift::testing::ScratchDir folder_{"ntfs-fuse"};
  std::optional<LoopDrive> drive_;
};

// Copies with no other name free what they occupied, as the drive's free space shows; a copy
// that keeps another name frees nothing, and a sparse copy's holes free nothing either.
TEST_F(NtfsFuseDrive, TheDeletionAnswersTheSpaceTheCopiesReallyFreed) {
  const std::string plain = content(1);
  write("photos/a.jpg", plain);
  write("photos/b.jpg", plain);
  write("backup/a.jpg", plain);
  const std::string named_twice = content(2);
  write("music/song.mp3", named_twice);
  write("old/song.mp3", named_twice);
  fs::create_hard_link(at("old/song.mp3"), at("old/song-too.mp3"));
  // A disk image: 16 MiB long, data only in its middle.
  constexpr std::uint64_t kImageLength = 16ULL << 20;
  for (const char* name : {"vm/disk.img", "vm/disk-copy.img"}) {
    write(name, "");
    fs::resize_file(at(name), kImageLength);
    std::fstream image(at(name), std::ios::in | std::ios::out | std::ios::binary);
    image.seekp(static_cast<std::streamoff>(kImageLength / 2));
    image << content(3, 65536);
  }
  std::string image_bytes(kImageLength, '\0');
  image_bytes.replace(kImageLength / 2, 65536, content(3, 65536));
  // What each copy occupies, up to its length: the slack of its last cluster is not counted.
  const auto occupied_by = [&](const std::string& copy) {
    const platform::FileStatus found = status(copy);
    return std::min(found.allocated, found.len);
  };
  const std::uint64_t occupied =
      occupied_by("photos/b.jpg") + occupied_by("backup/a.jpg") + occupied_by("vm/disk-copy.img");
  ASSERT_EQ(occupied_by("photos/b.jpg"), plain.size());
  ASSERT_LT(occupied_by("vm/disk-copy.img"), kImageLength / 2);  // ntfs-3g keeps the holes
  const std::uint64_t cluster = 4096;  // mkfs.ntfs's cluster on a drive of this size

  const std::uint64_t free_before = free_bytes();
  const DedupeResult run = dedupe({group("photos/a.jpg", {"photos/b.jpg", "backup/a.jpg"}, plain),
                                   group("music/song.mp3", {"old/song.mp3"}, named_twice),
                                   group("vm/disk.img", {"vm/disk-copy.img"}, image_bytes)});
  const std::uint64_t free_after = free_bytes();
  // Stored, as the page would: the run's journal goes while the drive is there.
  run_recorded(run.run_id);

  for (const DedupeFileGroup& done : run.groups) {
    EXPECT_THAT(done.errors, IsEmpty()) << done.original;
    EXPECT_EQ(done.linked.size(), 1u + (done.original == at("photos/a.jpg"))) << done.original;
  }
  EXPECT_TRUE(same_file(at("photos/a.jpg"), at("photos/b.jpg")));
  EXPECT_TRUE(same_file(at("photos/a.jpg"), at("backup/a.jpg")));
  EXPECT_TRUE(same_file(at("music/song.mp3"), at("old/song.mp3")));
  EXPECT_FALSE(same_file(at("old/song.mp3"), at("old/song-too.mp3")));
  EXPECT_EQ(read_file(at("old/song-too.mp3")), named_twice);
  EXPECT_EQ(status("photos/a.jpg").link_count, 3u);

  EXPECT_EQ(run.space_saved, occupied);
  // The drive got back at least that much, and no more than the last clusters' slack besides.
  ASSERT_GT(free_after, free_before);
  EXPECT_GE(free_after - free_before, run.space_saved);
  EXPECT_LT(free_after - free_before, run.space_saved + 3 * cluster);
  ASSERT_EQ(run.groups.size(), 3u);
  EXPECT_EQ(run.groups[1].space_saved, 0u);
  // Nothing the move aside made is left behind: no backup names, no hidden files.
  for (const char* folder : {"photos", "backup", "music", "old", "vm"}) {
    for (const std::string& name : twinsift::testing::entries(at(folder))) {
      EXPECT_FALSE(name.ends_with("..tmp-dedupe") || name.starts_with(".fuse_hidden"))
          << folder << "/" << name;
    }
  }
}

// Every linked path gets a file of its own again, with its content; the paths whose file the
// others were copied from are decided on the drive's own link counts, so none stays linked.
TEST_F(NtfsFuseDrive, TheRestoreGivesEveryPathItsOwnFileAgain) {
  const std::string bytes = content(4);
  const std::vector<std::string> copies = {"b/one.pdf", "c/one.pdf", "d/one.pdf"};
  write("a/one.pdf", bytes);
  for (const std::string& copy : copies) write(copy, bytes);
  const DedupeResult run = dedupe({group("a/one.pdf", copies, bytes)});
  run_recorded(run.run_id);
  ASSERT_EQ(run.groups.size(), 1u);
  ASSERT_EQ(run.groups[0].linked.size(), copies.size());
  ASSERT_EQ(status("a/one.pdf").link_count, 4u);
  const std::uint64_t free_linked = free_bytes();

  const RestoreResult result = restore_duplicates(run.groups, recorded_paths_of(run.groups));
  EXPECT_THAT(result.errors, IsEmpty());
  ASSERT_EQ(result.restored_groups.size(), 1u);
  EXPECT_THAT(result.restored_groups[0].restored_files,
              ElementsAre(at("b/one.pdf"), at("c/one.pdf"), at("d/one.pdf")));
  std::vector<std::uint64_t> inodes;
  for (const char* path : {"a/one.pdf", "b/one.pdf", "c/one.pdf", "d/one.pdf"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(status(path).link_count, 1u);
    EXPECT_EQ(read_file(at(path)), bytes);
    inodes.push_back(status(path).inode);
  }
  std::sort(inodes.begin(), inodes.end());
  EXPECT_EQ(std::unique(inodes.begin(), inodes.end()), inodes.end());
  // The three copies take their room again.
  const std::uint64_t free_restored = free_bytes();
  ASSERT_LT(free_restored, free_linked);
  EXPECT_GE(free_linked - free_restored, copies.size() * bytes.size());
  for (const char* folder : {"a", "b", "c", "d"}) {
    EXPECT_THAT(twinsift::testing::entries(at(folder)), ElementsAre("one.pdf")) << folder;
  }
}

}  // namespace
}  // namespace twinsift::commands
