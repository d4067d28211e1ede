/*
 * Tests how mounted disks become Win32LogicalDisk records. list_drives takes a mount-table result
 * and a space lookup. It keeps mounts whose file-system name is on a case-sensitive list, drops a
 * mount point that is an existing file, and fills in drive type, label, space and access, with
 * null space where the lookup fails. An unreadable table becomes an error. keep_offered_drives
 * then narrows the records by DriveType and FileSystem, and records serialize to JSON with sorted
 * members and null for absent values. Stubbed tables test each rule alone; the remaining tests use
 * the real mounts, including bind mounts and FUSE loop drives that need root or drivers.
 */
#include "commands/list_drives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/json_write.h"
#include "platform/filesystem.h"
#include "platform/os_error.h"
#include "platform/testing/bind_mount.h"
#include "platform/testing/child_process.h"
#include "platform/testing/loop_drive.h"
#include "scratch_dir.h"

namespace twinsift::commands {
namespace {

using platform::MountedDisk;
using platform::SpaceInfo;

// The label goes into device_name, which list_drives reports as VolumeName; an empty label comes
// out as a null VolumeName, as the home record shows.
MountedDisk mounted(std::string mount_point, std::string file_system, std::string label = "",
                    bool removable = false, bool read_only = false) {
  return MountedDisk{.mount_point = std::move(mount_point),
                     .device_name = std::move(label),
                     .file_system = std::move(file_system),
                     .removable = removable,
                     .read_only = read_only};
}

// Space figures by mount point; any other path fails as statvfs would on a vanished mount.
SpaceLookup space_table(std::map<std::string, SpaceInfo> table) {
  // The table is moved into the closure, so the lookup owns its figures for as long as it lives.
  return [table = std::move(table)](std::string_view path) -> Result<SpaceInfo> {
    if (auto found = table.find(std::string(path)); found != table.end()) return found->second;
    // A failed lookup does not drop the drive; list_drives leaves its Size and FreeSpace null
    // instead.
    return platform::os_error(ENOENT);
  };
}

std::vector<std::string> names_of(const std::vector<Win32LogicalDisk>& drives) {
  std::vector<std::string> names;
  // "(none)" stands for a record without a Name, so such a record still shows in a failing
  // comparison.
  for (const Win32LogicalDisk& drive : drives) names.push_back(drive.Name.value_or("(none)"));
  return names;
}

// Mount points under a scratch folder that does not exist: never taken for files, and never
// answered by the real statvfs.
class ListDrives : public ::testing::Test {
 protected:
  // A missing mount point is still listed, since only an existing non-folder is dropped; such
  // paths therefore test the file-system filter alone.
  std::string absent(const std::string& name) const { return scratch_.at("absent/" + name); }

  twinsift::testing::ScratchDir scratch_{"drives"};
};

// Only exact names pass. "NTFS", "Ext4", "ext4 " with its trailing space and "" are refused, and
// so is "fuseblk" when it is given directly.
TEST_F(ListDrives, KeepsOnlyHardLinkFileSystemsByTheirExactNameInMountOrder) {
  struct Case {
    const char* file_system;
    bool kept;
  };
  const Case cases[] = {
      {"ext4", true},     {"NTFS", false},  {"ntfs3", true},  {"vfat", false},
      {"btrfs", true},    {"exfat", false}, {"nfs", false},   {"xfs", true},
      {"tmpfs", false},   {"ntfs", true},   {"Ext4", false},  {"fuseblk", false},
      {"iso9660", false}, {"zfs", true},    {"ext4 ", false}, {"", false},
  };
  std::vector<MountedDisk> disks;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    // The "fs-" prefix gives each case its own mount point, including the empty name, which
    // becomes "fs-".
    disks.push_back(mounted(absent(std::string("fs-") + c.file_system), c.file_system));
    if (c.kept) expected.push_back(disks.back().mount_point);
  }
  // With an empty space table every lookup fails; this leaves space null but drops nothing.
  const Result<std::vector<Win32LogicalDisk>> drives = list_drives(disks, space_table({}));
  ASSERT_TRUE(drives.ok()) << drives.error().message;
  // The kept drives come out in mount-table order.
  EXPECT_EQ(names_of(*drives), expected);
}

TEST_F(ListDrives, RecordsCarryTypeLabelSpaceAndAccessOrNulls) {
  const std::string home = absent("home"), stick = absent("stick"), stale = absent("stale"),
                    sealed = absent("sealed");
  const std::vector<MountedDisk> disks = {
      mounted(home, "ext4", "", false),
      mounted(stick, "ntfs3", "My Stick", true),
      mounted(stale, "xfs", "data", false),
      mounted(sealed, "ext4", "archive", true, /*read_only=*/true),
  };
  // stale has no entry, so its lookup fails with ENOENT.
  const SpaceLookup space_of =
      space_table({{home, SpaceInfo{.available = 7, .total = 1'000'000'000'000}},
                   {stick, SpaceInfo{.available = 0, .total = 32'000'000'000}},
                   {sealed, SpaceInfo{.available = 5, .total = 9}}});

  const Result<std::vector<Win32LogicalDisk>> drives = list_drives(disks, space_of);
  ASSERT_TRUE(drives.ok()) << drives.error().message;
  // A read-only drive is listed like the others; only its Access tells it apart.
  const std::vector<Win32LogicalDisk> expected = {
      {home, kDriveTypeLocalDisk, 7, 1'000'000'000'000, std::nullopt, "ext4",
       kAccessReadWriteSupported},
      {stick, kDriveTypeRemovableDisk, 0, 32'000'000'000, "My Stick", "ntfs3",
       kAccessReadWriteSupported},
      {stale, kDriveTypeLocalDisk, std::nullopt, std::nullopt, "data", "xfs",
       kAccessReadWriteSupported},
      {sealed, kDriveTypeRemovableDisk, 5, 9, "archive", "ext4", kAccessReadable},
  };
  EXPECT_EQ(*drives, expected);
}

TEST_F(ListDrives, AMountedFileIsNoDriveButAMountedFolderIs) {
  const std::string folder = scratch_.path().string();
  const std::string file = scratch_.write("hosts", "127.0.0.1 localhost\n");
  const std::vector<MountedDisk> disks = {mounted(file, "ext4"), mounted(folder, "ext4"),
                                          mounted(absent("gone"), "ext4")};

  // The real space lookup is used here, so the folder gets true figures.
  const Result<std::vector<Win32LogicalDisk>> drives =
      list_drives(disks, platform::file_system_space);
  ASSERT_TRUE(drives.ok()) << drives.error().message;
  // The file is dropped, while the missing path is kept in order after the folder.
  EXPECT_EQ(names_of(*drives), (std::vector<std::string>{folder, absent("gone")}));
  // The real statvfs answers for the folder and fails for the path that does not exist.
  EXPECT_TRUE((*drives)[0].Size.has_value());
  EXPECT_FALSE((*drives)[1].Size.has_value());
  EXPECT_FALSE((*drives)[1].FreeSpace.has_value());
}

TEST(ListDrivesFailure, AnUnreadableMountTableAnswersTheQueryMessage) {
  const Result<std::vector<MountedDisk>> unreadable = platform::os_error(EACCES);
  const Result<std::vector<Win32LogicalDisk>> drives = list_drives(unreadable, space_table({}));
  ASSERT_FALSE(drives.ok());
  // The message is a fixed prefix, then the OS error text, then its errno number.
  EXPECT_EQ(drives.error().message,
            "Could not query Win32_LogicalDisk: Permission denied (os error 13)");
}

// Read-only drives pass: the page shows them as such.
TEST(KeepOfferedDrives, RefusesNoRootNetworkAndCompactDiscAndMissingFileSystems) {
  std::vector<Win32LogicalDisk> drives;
  // Types 0 through 6 and a missing type.
  const std::optional<std::uint32_t> types[] = {0, 1, 2, 3, 4, 5, 6, std::nullopt};
  for (const std::optional<std::uint32_t> type : types) {
    const std::string name = type ? "type-" + std::to_string(*type) : "untyped";
    drives.push_back({name, type, 1, 2, std::nullopt, "ext4", kAccessReadable});
    // Each type appears twice, once with a file system and once without.
    drives.push_back({name + "-no-fs", type, 1, 2, std::nullopt, std::nullopt, std::nullopt});
  }
  // Filters the vector in place.
  keep_offered_drives(drives);
  // Every record with no FileSystem is dropped, and so are types 1, 4 and 5. An untyped record
  // that has a file system stays.
  EXPECT_EQ(names_of(drives),
            (std::vector<std::string>{"type-0", "type-2", "type-3", "type-6", "untyped"}));
}

TEST(DriveJson, MembersInByteOrderAbsentValuesNull) {
  const std::vector<Win32LogicalDisk> drives = {
      {"/", kDriveTypeLocalDisk, 18'446'744'073'709'551'615u, 42, "root", "ext4",
       kAccessReadWriteSupported},
      {"/media/stick", kDriveTypeRemovableDisk, std::nullopt, std::nullopt, std::nullopt, "ntfs3",
       kAccessReadable},
      {"/x", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 65'535},
  };
  // Members are sorted by byte value. The largest 64-bit value is printed in full digits, and
  // Access 65535 passes through unchecked.
  EXPECT_EQ(json::json_text(drives),
            R"j([{"Access":3,"DriveType":3,"FileSystem":"ext4","FreeSpace":18446744073709551615,)j"
            R"j("Name":"/","Size":42,"VolumeName":"root"},)j"
            R"j({"Access":1,"DriveType":2,"FileSystem":"ntfs3","FreeSpace":null,)j"
            R"j("Name":"/media/stick","Size":null,"VolumeName":null},)j"
            R"j({"Access":65535,"DriveType":null,"FileSystem":null,"FreeSpace":null,)j"
            R"j("Name":"/x","Size":null,"VolumeName":null}])j");
  EXPECT_EQ(json::json_text(std::vector<Win32LogicalDisk>{}), "[]");
  // A default record serializes every member, each as null.
  EXPECT_EQ(json::json_text(Win32LogicalDisk{}),
            R"j({"Access":null,"DriveType":null,"FileSystem":null,"FreeSpace":null,"Name":null,)j"
            R"j("Size":null,"VolumeName":null})j");
}

// Whatever disks this machine has: the answer is a filtered, order-kept subset of its mounts.
TEST(ListDrivesOnThisMachine, AnswersMountedFoldersThatPassTheFilter) {
  // With no arguments, list_drives reads this machine's mount table and space.
  const Result<std::vector<Win32LogicalDisk>> drives = list_drives();
  ASSERT_TRUE(drives.ok()) << drives.error().message;
  const Result<std::vector<MountedDisk>> disks = platform::list_mounted_disks();
  ASSERT_TRUE(disks.ok()) << disks.error().message;

  // The cursor only moves forward, so each drive must match a mount after the previous match; this
  // proves the mount order is kept.
  std::size_t next_mount = 0;
  for (const Win32LogicalDisk& drive : *drives) {
    SCOPED_TRACE(drive.Name.value_or("(none)"));
    ASSERT_TRUE(drive.Name && drive.FileSystem && drive.DriveType);
    std::vector<Win32LogicalDisk> alone = {drive};
    // Every drive list_drives answers must also survive keep_offered_drives.
    keep_offered_drives(alone);
    EXPECT_EQ(alone.size(), 1u);
    EXPECT_TRUE(*drive.DriveType == kDriveTypeLocalDisk ||
                *drive.DriveType == kDriveTypeRemovableDisk);
    const Result<platform::FileStatus> status = platform::file_status(*drive.Name, true);
    // A mount point that cannot be statted now is not held to being a folder.
    if (status.ok()) {
      EXPECT_EQ(status->kind, platform::FileKind::kDirectory);
    }
    if (drive.Size && drive.FreeSpace) {
      EXPECT_LE(*drive.FreeSpace, *drive.Size);
    }

    while (next_mount < disks->size() && (*disks)[next_mount].mount_point != *drive.Name) {
      ++next_mount;
    }
    ASSERT_LT(next_mount, disks->size()) << "not among the mounts, or out of their order";
    EXPECT_EQ((*disks)[next_mount].file_system, *drive.FileSystem);
    EXPECT_EQ(drive.Access,
              (*disks)[next_mount].read_only ? kAccessReadable : kAccessReadWriteSupported);
    // Stepping past the match means two drives can only match two separate mount entries.
    ++next_mount;
  }
}

// A folder bound read-only beside its writable self: both are offered, one of them as readable
// only, and a scan could still read it.
TEST(ListDrivesOnThisMachine, AReadOnlyBindIsListedAsReadableOnly) {
  // Creating bind mounts needs root, so the test is skipped otherwise.
  if (!platform::testing::running_as_root()) GTEST_SKIP() << "bind mounts need root";
  const twinsift::testing::ScratchDir scratch("ro-drive-record");
  const std::string shown = scratch.at("shown"), read_only = scratch.at("read-only"),
                    writable = scratch.at("writable");
  for (const std::string& folder : {shown, read_only, writable}) {
    std::filesystem::create_directory(folder);
  }
  // The folder shown is bound at read_only, which is then made read-only, and is bound again at
  // writable.
  Result<platform::testing::BindMount> read_only_bind =
      platform::testing::BindMount::create(shown, read_only);
  ASSERT_TRUE(read_only_bind.ok()) << read_only_bind.error().message;
  ASSERT_TRUE(read_only_bind->set_read_only(true).ok());
  Result<platform::testing::BindMount> writable_bind =
      platform::testing::BindMount::create(shown, writable);
  ASSERT_TRUE(writable_bind.ok()) << writable_bind.error().message;

  const Result<std::vector<Win32LogicalDisk>> drives = list_drives();
  ASSERT_TRUE(drives.ok()) << drives.error().message;
  std::map<std::string, Win32LogicalDisk> by_name;
  for (const Win32LogicalDisk& drive : *drives) by_name.emplace(drive.Name.value_or(""), drive);
  // When the scratch folder's file system is not one list_drives keeps, neither bind is listed, so
  // there is nothing to check.
  if (!by_name.contains(writable)) {
    GTEST_SKIP() << "the temporary folder is on no drive that is offered: " << shown;
  }
  ASSERT_TRUE(by_name.contains(read_only));
  EXPECT_EQ(by_name.at(read_only).Access, kAccessReadable);
  EXPECT_EQ(by_name.at(writable).Access, kAccessReadWriteSupported);
  // Apart from its access the record is the writable one's: same file system, same space.
  EXPECT_EQ(by_name.at(read_only).FileSystem, by_name.at(writable).FileSystem);
  // Both binds view the same folder, so their space figures match.
  EXPECT_EQ(by_name.at(read_only).Size, by_name.at(writable).Size);
}

// Drives of the test's own, mounted as a desktop mounts NTFS and exFAT disks: through their FUSE
// drivers, both of type "fuseblk". The NTFS drive is offered as "ntfs", with its space; the
// exFAT drive, on which every link fails, is not.
TEST(ListDrivesOnFuseDrives, OffersAnNtfs3gDriveAsNtfsButNoExfatFuseDrive) {
  using platform::testing::Driver;
  using platform::testing::LoopDrive;
  // Skipped unless both file systems can be mounted through FUSE; missing_means returns the
  // reason.
  for (const char* file_system : {"ntfs", "exfat"}) {
    if (const std::optional<std::string> why =
            LoopDrive::missing_means(file_system, Driver::kFuse)) {
      GTEST_SKIP() << *why;
    }
  }
  const twinsift::testing::ScratchDir ntfs_folder("ntfs-drive");
  const twinsift::testing::ScratchDir exfat_folder("exfat-drive");
  // Each image is 64 << 20 bytes, 67,108,864 in all.
  Result<LoopDrive> ntfs =
      LoopDrive::create(ntfs_folder.path().string(), "ntfs", 64ULL << 20, Driver::kFuse);
  ASSERT_TRUE(ntfs.ok()) << ntfs.error().message;
  Result<LoopDrive> exfat =
      LoopDrive::create(exfat_folder.path().string(), "exfat", 64ULL << 20, Driver::kFuse);
  ASSERT_TRUE(exfat.ok()) << exfat.error().message;

  const Result<std::vector<MountedDisk>> disks = platform::list_mounted_disks();
  ASSERT_TRUE(disks.ok()) << disks.error().message;
  std::map<std::string, std::string> type_at;
  for (const MountedDisk& disk : *disks) type_at[disk.mount_point] = disk.file_system;
  // The mount table already names the NTFS drive "ntfs" but the exFAT drive "fuseblk", so the
  // exact-name filter decides which one is offered.
  EXPECT_EQ(type_at[ntfs->mount_point()], "ntfs");
  EXPECT_EQ(type_at[exfat->mount_point()], "fuseblk");

  const Result<std::vector<Win32LogicalDisk>> drives = list_drives();
  ASSERT_TRUE(drives.ok()) << drives.error().message;
  const auto offered = [&](const std::string& mount_point) {
    // Name is optional, so the mount point is wrapped in an optional to compare equal to it.
    return std::ranges::find(*drives, std::optional<std::string>(mount_point),
                             &Win32LogicalDisk::Name);
  };
  const auto ntfs_drive = offered(ntfs->mount_point());
  ASSERT_NE(ntfs_drive, drives->end());
  EXPECT_EQ(ntfs_drive->FileSystem, "ntfs");
  ASSERT_TRUE(ntfs_drive->Size && ntfs_drive->FreeSpace);
  EXPECT_GT(*ntfs_drive->FreeSpace, 0u);
  // The file system cannot be larger than the image it lives in.
  EXPECT_LE(*ntfs_drive->Size, 64ULL << 20);
  // The exFAT drive, listed as "fuseblk", is not offered.
  EXPECT_EQ(offered(exfat->mount_point()), drives->end());
}

}  // namespace
}  // namespace twinsift::commands
