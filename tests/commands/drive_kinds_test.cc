// The whole road (scan, deletion, restore) on each kind of drive the program offers, each a real
// file system on a loop device of the test's own: every group's copies end as one file, the
// space answered is what the copies occupied, and a restore gives every path its own file with
// its bytes again. Needs root and each file system's mkfs tool; a kind that cannot be made here
// is skipped with the reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commands/dedupe.h"
#include "commands/recorded_paths.h"
#include "commands/restore_duplicates.h"
#include "commands/scan_duplicates.h"
#include "platform/testing/btrfs_subvolume.h"
#include "platform/testing/loop_drive.h"
#include "platform/testing/sparse_files.h"
#include "scratch_dir.h"

namespace twinsift::commands {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

constexpr std::uint64_t kMiB = 1024 * 1024;

std::string random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t allocated = 0;
  std::uint64_t len = 0;
  friend auto operator<=>(const Identity&, const Identity&) = default;
};

Identity identity_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::uint64_t>(status.st_blocks) * 512,
          static_cast<std::uint64_t>(status.st_size)};
}

// The drive's tree: relative path to content. Three copies of one photo (one of them with a
// second name already), two of another file in a deeper folder, and two sparse disk images whose
// holes occupy nothing.
struct Tree {
  std::map<std::string, std::string> files;
  std::vector<std::pair<std::string, std::string>> links;  // name, existing name
  std::vector<std::string> sparse;  // written with make_sparse_file, content read back
};

Tree write_tree(const fs::path& root) {
  Tree tree;
  const std::string photo = random_bytes(kMiB + 17, 1);
  const std::string video = random_bytes(2 * kMiB, 2);
  tree.files = {{"photos/one.jpg", photo},   {"backup/photos/one.jpg", photo},
                {"old/one copy.jpg", photo}, {"videos/deep/er/clip.mp4", video},
                {"videos/clip.mp4", video},  {"unique.bin", random_bytes(kMiB + 5, 3)}};
  for (const auto& [name, content] : tree.files) write_file(root / name, content);
  tree.links = {{"photos/one-also.jpg", "photos/one.jpg"}};
  for (const auto& [name, existing] : tree.links)
    fs::create_hard_link(root / existing, root / name);
  for (const std::string name : {"images/disk.img", "images/disk-copy.img"}) {
    fs::create_directories((root / name).parent_path());
    // 8 MiB long, data only in its second MiB.
    const Result<void> made = platform::testing::make_sparse_file((root / name).string(), 8 * kMiB,
                                                                  {{kMiB, random_bytes(kMiB, 4)}});
    EXPECT_TRUE(made.ok()) << made.error().message;
    tree.sparse.push_back(name);
  }
  return tree;
}

// Every path's content, read now.
std::map<std::string, std::string> contents(const fs::path& root, const Tree& tree) {
  std::map<std::string, std::string> now;
  for (const auto& [name, content] : tree.files) now[name] = read_file(root / name);
  for (const auto& [name, existing] : tree.links) now[name] = read_file(root / name);
  for (const std::string& name : tree.sparse) now[name] = read_file(root / name);
  return now;
}

// A kind of drive: its file system and the driver that mounts it.
struct DriveKind {
  const char* name;
  const char* file_system;
  platform::testing::Driver driver = platform::testing::Driver::kKernel;
};

class DriveKinds : public ::testing::TestWithParam<DriveKind> {};

TEST_P(DriveKinds, ScanDeleteAndRestoreKeepEveryByte) {
  const std::string file_system = GetParam().file_system;
  if (const std::optional<std::string> missing =
          platform::testing::LoopDrive::missing_means(file_system, GetParam().driver)) {
    GTEST_SKIP() << *missing;
  }
  const twinsift::testing::ScratchDir dir(std::string("drive-kind-") + GetParam().name);
  // xfs and btrfs make no smaller file systems; the image is sparse, so that costs no disk.
  Result<platform::testing::LoopDrive> drive = platform::testing::LoopDrive::create(
      dir.path().string(), file_system, 320 * kMiB, GetParam().driver);
  ASSERT_TRUE(drive.ok()) << drive.error().message;
  const fs::path root = drive->mount_point();
  const Tree tree = write_tree(root);
  ::sync();  // delayed allocation: the blocks a file occupies are known once written out
  const std::map<std::string, std::string> before = contents(root, tree);

  const Result<std::vector<DuplicateGroup>> scanned = scan_duplicates({root.string() + "/"});
  ASSERT_TRUE(scanned.ok()) << scanned.error().message;
  // Photos, videos and disk images; the second name of a photo is one file with the first.
  ASSERT_EQ(scanned->size(), 3u);
  std::uint64_t occupied_by_copies = 0;
  for (const DuplicateGroup& group : *scanned) {
    std::set<Identity> files{identity_of(group.path)};
    for (const std::string& copy : group.files) {
      const Identity copy_identity = identity_of(copy);
      // What the copy's data occupies, its holes left out, up to its length.
      if (files.insert(copy_identity).second) {
        occupied_by_copies += std::min(copy_identity.allocated, copy_identity.len);
      }
    }
  }

  const DedupeResult run = dedupe(*scanned);
  for (const DedupeFileGroup& group : run.groups) EXPECT_THAT(group.errors, IsEmpty());
  EXPECT_EQ(run.space_saved, occupied_by_copies);
  EXPECT_EQ(contents(root, tree), before);
  for (const DuplicateGroup& group : *scanned) {
    for (const std::string& copy : group.files) {
      EXPECT_EQ(identity_of(copy).inode, identity_of(group.path).inode) << copy;
    }
  }
  EXPECT_NE(identity_of(root / "unique.bin").inode, identity_of(root / "photos/one.jpg").inode);

  const RestoreResult restored = restore_duplicates(run.groups, recorded_paths_of(run.groups));
  EXPECT_THAT(restored.errors, IsEmpty());
  EXPECT_EQ(contents(root, tree), before);
  // Each path that the deletion linked is a file of its own again.
  std::set<std::uint64_t> inodes;
  for (const DedupeFileGroup& group : run.groups) {
    inodes.insert(identity_of(group.original).inode);
    for (const DeleteResult& linked : group.linked) {
      EXPECT_TRUE(inodes.insert(identity_of(linked.path).inode).second) << linked.path;
    }
  }
  // No backup name is left anywhere on the drive.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    EXPECT_FALSE(entry.path().string().ends_with("..tmp-dedupe")) << entry.path();
  }
}

// A btrfs subvolume lies on the same drive and mount as its parent, but no link reaches into it:
// its copies are a group of their own, with a kept copy inside, and a lone copy inside a
// subvolume is offered nothing to be linked to.
TEST(DriveKinds, ABtrfsSubvolumeIsAPlaceOfItsOwn) {
  if (const std::optional<std::string> missing =
          platform::testing::LoopDrive::missing_means("btrfs")) {
    GTEST_SKIP() << *missing;
  }
  const twinsift::testing::ScratchDir dir("drive-kind-subvolume");
  Result<platform::testing::LoopDrive> drive =
      platform::testing::LoopDrive::create(dir.path().string(), "btrfs", 320 * kMiB);
  ASSERT_TRUE(drive.ok()) << drive.error().message;
  const fs::path root = drive->mount_point();
  for (const char* subvolume : {"home", "snapshots"}) {
    const Result<void> made =
        platform::testing::create_btrfs_subvolume((root / subvolume).string());
    ASSERT_TRUE(made.ok()) << made.error().message;
  }
  const std::string photo = random_bytes(kMiB, 5);
  const std::string video = random_bytes(kMiB + 1, 6);
  for (const char* name : {"top/photo.jpg", "top/again/photo.jpg", "home/photo.jpg",
                           "home/me/photo.jpg", "snapshots/photo.jpg"}) {
    write_file(root / name, photo);
  }
  // Only one copy outside the subvolume and one inside: nothing can be linked.
  for (const char* name : {"top/video.mp4", "home/video.mp4"}) write_file(root / name, video);
  ASSERT_NE(identity_of(root / "home/photo.jpg").device,
            identity_of(root / "top/photo.jpg").device);

  const Result<std::vector<DuplicateGroup>> scanned = scan_duplicates({root.string() + "/"});
  ASSERT_TRUE(scanned.ok()) << scanned.error().message;
  ASSERT_EQ(scanned->size(), 2u);
  std::set<std::set<std::string>> groups;
  for (const DuplicateGroup& group : *scanned) {
    std::set<std::string> paths(group.files.begin(), group.files.end());
    paths.insert(group.path);
    groups.insert(paths);
    EXPECT_EQ(group.duplicates_size, photo.size());
  }
  const std::set<std::set<std::string>> expected = {
      {(root / "top/photo.jpg").string(), (root / "top/again/photo.jpg").string()},
      {(root / "home/photo.jpg").string(), (root / "home/me/photo.jpg").string()}};
  EXPECT_EQ(groups, expected);

  const DedupeResult run = dedupe(*scanned);
  for (const DedupeFileGroup& group : run.groups) {
    EXPECT_THAT(group.errors, IsEmpty());
    EXPECT_EQ(group.linked.size(), 1u);
  }
  EXPECT_EQ(run.space_saved, 2 * photo.size());
  EXPECT_EQ(identity_of(root / "home/me/photo.jpg").inode,
            identity_of(root / "home/photo.jpg").inode);
  EXPECT_EQ(identity_of(root / "top/again/photo.jpg").inode,
            identity_of(root / "top/photo.jpg").inode);
}

// NTFS as desktops mount it: through ntfs-3g, a FUSE drive.
INSTANTIATE_TEST_SUITE_P(
    EachOffered, DriveKinds,
    ::testing::Values(DriveKind{"ext4", "ext4"}, DriveKind{"xfs", "xfs"},
                      DriveKind{"btrfs", "btrfs"},
                      DriveKind{"ntfs_3g", "ntfs", platform::testing::Driver::kFuse}),
    [](const ::testing::TestParamInfo<DriveKind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace twinsift::commands
