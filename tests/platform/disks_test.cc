#include "platform/disks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/mount_table.h"
#include "platform/testing/bind_mount.h"
#include "platform/testing/child_process.h"
#include "platform/testing/loop_drive.h"
#include "scratch_dir.h"

namespace twinsift::platform::posix {
namespace {

namespace fs = std::filesystem;

TEST(ParseMountinfo, ReadsFieldsAroundOptionalFieldsAndDecodesEscapes) {
  const std::string text =
      "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
      "27 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
      "40 27 8:17 / /mnt/my\\040disk\\011x\\134y rw shared:5 master:1 - ext4 /dev/sdb1 rw\n"
      "41 27 8:2 /srv/data /data rw,relatime - ext4 /dev/sda2 rw\n"
      "not a mount line\n"
      "43 27 8:x / /bad rw - ext4 /dev/sda3 rw\n"
      "44 27 0:45 / /home rw - btrfs /dev/nvme0n1p2 rw,subvol=/home";  // no final line feed
  const std::vector<MountInfoEntry> entries = parse_mountinfo(text);
  ASSERT_EQ(entries.size(), 5u);

  struct Expected {
    std::uint32_t major, minor;
    const char* root;
    const char* mount_point;
    const char* file_system;
    const char* source;
  };
  const Expected expected[] = {
      {0, 20, "/", "/proc", "proc", "proc"},
      {8, 2, "/", "/", "ext4", "/dev/sda2"},
      {8, 17, "/", "/mnt/my disk\tx\\y", "ext4", "/dev/sdb1"},
      {8, 2, "/srv/data", "/data", "ext4", "/dev/sda2"},  // a bind mount of a folder
      {0, 45, "/", "/home", "btrfs", "/dev/nvme0n1p2"},
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].major, expected[i].major);
    EXPECT_EQ(entries[i].minor, expected[i].minor);
    EXPECT_EQ(entries[i].root, expected[i].root);
    EXPECT_EQ(entries[i].mount_point, expected[i].mount_point);
    EXPECT_EQ(entries[i].file_system, expected[i].file_system);
    EXPECT_EQ(entries[i].source, expected[i].source);
  }
  EXPECT_TRUE(parse_mountinfo("").empty());
}

TEST(ParseMountinfo, AMountIsReadOnlyWhenItsOwnOrItsFileSystemsOptionsSaySo) {
  struct Case {
    const char* line;
    bool read_only;
  };
  const Case cases[] = {
      // A drive mounted read-only: both lists say so.
      {"50 27 8:17 / /media/stick ro,nosuid,relatime shared:9 - ext4 /dev/sdb1 ro", true},
      // A read-only bind of a folder on a writable file system.
      {"51 27 8:2 /srv /srv-view ro,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro", true},
      // A writable bind of a file system that was remounted read-only.
      {"52 27 8:2 /srv /srv-rw rw,relatime - ext4 /dev/sda2 ro,errors=remount-ro", true},
      // "ro" after other options, and a kernel that leaves the super options out.
      {"53 27 8:3 / /late noatime,ro - xfs /dev/sda3 rw", true},
      {"54 27 8:3 / /bare ro - xfs /dev/sda3", true},
      // Options that only begin or end with "ro" are other options.
      {"55 27 8:2 / / rw,relatime - ext4 /dev/sda2 rw,errors=remount-ro", false},
      {"56 27 8:4 / /sel rw,rootcontext=x - ext4 /dev/sda4 rw,ro_compat,nro", false},
      {"57 27 8:5 / /plain rw - btrfs /dev/sda5 rw,ssd,subvol=/ro", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::vector<MountInfoEntry> entries = parse_mountinfo(c.line);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].read_only, c.read_only);
  }
}

TEST(DecodeEscapes, OnlyCompleteEscapesAreDecoded) {
  EXPECT_EQ(decode_mount_escapes("a\\040b"), "a b");
  EXPECT_EQ(decode_mount_escapes("a\\04"), "a\\04");
  EXPECT_EQ(decode_mount_escapes("a\\089"), "a\\089");
  EXPECT_EQ(decode_label_escapes("My\\x20Disk"), "My Disk");
  EXPECT_EQ(decode_label_escapes("a\\x2Fb\\x2f"), "a/b/");
  EXPECT_EQ(decode_label_escapes("a\\x2"), "a\\x2");
  EXPECT_EQ(decode_label_escapes("a\\xZZ"), "a\\xZZ");
}

// A fake sysfs tree: /dev/block/MAJ:MIN links into /devices the way the kernel lays them out.
class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("twinsift-sysfs-" + std::to_string(std::random_device{}()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "dev/block");
  }
  void TearDown() override { fs::remove_all(root_); }

  // A whole disk; `rotational` and `removable` are the file contents, absent when empty.
  void add_disk(const std::string& number, const std::string& name, const std::string& rotational,
                const std::string& removable) {
    const fs::path folder = root_ / "devices/pci0000:00/block" / name;
    fs::create_directories(folder);
    if (!rotational.empty()) {
      fs::create_directories(folder / "queue");
      std::ofstream(folder / "queue/rotational") << rotational << "\n";
    }
    if (!removable.empty()) std::ofstream(folder / "removable") << removable << "\n";
    fs::create_directory_symlink("../../devices/pci0000:00/block/" + name,
                                 root_ / "dev/block" / number);
  }
  // What read_whole_disk_facts answers for each device number of `cases`.
  struct FactsCase {
    std::uint32_t major, minor;
    DiskKind kind;
    bool removable;
  };
  void expect_facts(std::initializer_list<FactsCase> cases) {
    for (const FactsCase& c : cases) {
      SCOPED_TRACE(std::to_string(c.major) + ":" + std::to_string(c.minor));
      const WholeDiskFacts facts = read_whole_disk_facts(root_.string(), c.major, c.minor);
      EXPECT_EQ(facts.kind, c.kind);
      EXPECT_EQ(facts.removable, c.removable);
    }
  }
  // A partition has no queue of its own.
  void add_partition(const std::string& number, const std::string& disk, const std::string& name) {
    const fs::path folder = root_ / "devices/pci0000:00/block" / disk / name;
    fs::create_directories(folder);
    std::ofstream(folder / "partition") << "1\n";
    fs::create_directory_symlink("../../devices/pci0000:00/block/" + disk + "/" + name,
                                 root_ / "dev/block" / number);
  }

  fs::path root_;
};

TEST_F(FakeSysfs, KindAndRemovabilityComeFromTheWholeDisk) {
  add_disk("8:0", "sda", "1", "0");
  add_partition("8:1", "sda", "sda1");
  add_disk("259:0", "nvme0n1", "0", "0");
  add_partition("259:2", "nvme0n1", "nvme0n1p2");
  add_disk("8:32", "sdc", "1", "1");
  add_partition("8:33", "sdc", "sdc1");
  add_disk("253:0", "dm-0", "", "");
  add_disk("7:0", "loop0", "garbage", "0");

  expect_facts({
      {8, 0, DiskKind::kRotating, false},
      {8, 1, DiskKind::kRotating, false},
      {259, 0, DiskKind::kSolidState, false},
      {259, 2, DiskKind::kSolidState, false},
      {8, 33, DiskKind::kRotating, true},
      {253, 0, DiskKind::kUnknown, false},
      {7, 0, DiskKind::kUnknown, false},
      {8, 99, DiskKind::kUnknown, false},
  });
}

TEST_F(FakeSysfs, VirtualDisksAreOfUnknownKindWhateverTheirRotationalFlagSays) {
  add_disk("252:0", "vda", "1", "0");
  add_partition("252:1", "vda", "vda1");
  add_disk("252:16", "vdb", "0", "0");
  add_partition("252:17", "vdb", "vdb1");
  add_disk("202:0", "xvda", "1", "0");
  add_partition("202:1", "xvda", "xvda1");
  add_disk("202:16", "xvdb", "0", "1");
  add_disk("8:0", "sda", "1", "0");
  add_partition("8:1", "sda", "sda1");
  add_disk("259:0", "nvme0n1", "0", "0");
  add_disk("253:0", "vdo0", "1", "0");  // not a virtio name: digits after "vd"

  expect_facts({
      {252, 0, DiskKind::kUnknown, false},
      {252, 1, DiskKind::kUnknown, false},
      {252, 16, DiskKind::kUnknown, false},
      {252, 17, DiskKind::kUnknown, false},
      {202, 0, DiskKind::kUnknown, false},
      {202, 1, DiskKind::kUnknown, false},
      {202, 16, DiskKind::kUnknown, true},
      {8, 0, DiskKind::kRotating, false},
      {8, 1, DiskKind::kRotating, false},
      {259, 0, DiskKind::kSolidState, false},
      {253, 0, DiskKind::kRotating, false},
  });
}

TEST_F(FakeSysfs, OnlyMountsOnBlockDevicesAreDisks) {
  add_disk("8:0", "sda", "1", "0");
  const std::map<std::string, BlockDeviceNumber> nodes = {
      {"/dev/sda2", {8, 2}},
      {"/dev/nvme0n1p2", {259, 2}},
  };
  const BlockDeviceLookup lookup =
      [&](const std::string& path) -> std::optional<BlockDeviceNumber> {
    auto found = nodes.find(path);
    if (found == nodes.end()) return std::nullopt;
    return found->second;
  };
  const std::vector<MountInfoEntry> entries = parse_mountinfo(
      "1 0 8:2 / / rw - ext4 /dev/sda2 rw\n"
      "2 1 8:2 /srv /srv rw - ext4 /dev/sda2 rw\n"
      "3 1 0:45 / /home rw - btrfs /dev/nvme0n1p2 rw\n"  // anonymous number, real source
      "4 1 8:0 / /boot rw - ext4 /dev/root rw\n"         // no node, number known to sysfs
      "5 1 0:23 / /dev/shm rw - tmpfs tmpfs rw\n"
      "6 1 0:20 / /proc rw - proc proc rw\n"
      "7 1 0:50 / /net rw - nfs4 server:/export rw\n"
      "8 1 8:9 / /gone rw - ext4 /dev/gone rw\n"  // no node, unknown number
      "9 1 0:60 / /ov rw - overlay overlay rw\n");
  ASSERT_EQ(entries.size(), 9u);

  const std::optional<BlockDeviceNumber> expected[] = {
      BlockDeviceNumber{8, 2},
      BlockDeviceNumber{8, 2},
      BlockDeviceNumber{259, 2},
      BlockDeviceNumber{8, 0},
      std::nullopt,
      std::nullopt,
      std::nullopt,
      std::nullopt,
      std::nullopt,
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].mount_point);
    EXPECT_EQ(mount_block_device(entries[i], root_.string(), lookup), expected[i]);
  }
}

// udev's database as a desktop has it: one file per device, "b<major>:<minor>", of lines
// "<letter>:<text>", where "E:" lines hold the device's properties.
class FakeUdev : public ::testing::Test {
 protected:
  void record(const std::string& number, const std::string& text) const {
    scratch_.write("b" + number, text);
  }
  std::string root() const { return scratch_.path().string(); }

  twinsift::testing::ScratchDir scratch_{"udev"};
};

TEST_F(FakeUdev, TheFileSystemTypeIsTheIdFsTypeProperty) {
  struct Case {
    const char* number;
    std::string text;
    std::optional<std::string> type;
  };
  const Case cases[] = {
      {"8:17",
       "S:disk/by-uuid/3B5673CC486C0785\nW:12\nI:4711\nE:ID_FS_UUID=3B5673CC486C0785\n"
       "E:ID_FS_TYPE_VERSION=3.1\nE:ID_FS_TYPE=ntfs\nE:ID_FS_USAGE=filesystem\nG:systemd\n",
       "ntfs"},
      {"8:33", "E:ID_FS_TYPE=exfat", "exfat"},               // no final line feed
      {"8:49", "E:ID_FS_TYPE_VERSION=3.1\n", std::nullopt},  // a longer key is another key
      {"8:65", "E:ID_FS_TYPE=\nE:ID_FS_USAGE=filesystem\n", std::nullopt},  // empty: no type
      {"8:81", "S:disk/by-id/usb-Stick\nE:ID_FS_LABEL=E:ID_FS_TYPE=ntfs\n", std::nullopt},
      {"8:97", "", std::nullopt},
  };
  for (const Case& c : cases) record(c.number, c.text);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const std::string number = c.number;
    const std::size_t colon = number.find(':');
    const BlockDeviceNumber device{
        static_cast<std::uint32_t>(std::stoul(number.substr(0, colon))),
        static_cast<std::uint32_t>(std::stoul(number.substr(colon + 1)))};
    EXPECT_EQ(udev_file_system_type(root(), device), c.type);
  }
  // A device udev knows nothing of, and a database folder that is not there (no udev).
  EXPECT_EQ(udev_file_system_type(root(), BlockDeviceNumber{8, 1}), std::nullopt);
  EXPECT_EQ(udev_file_system_type(root() + "/absent", BlockDeviceNumber{8, 17}), std::nullopt);
}

// ntfs-3g and exfat-fuse both mount a disk as "fuseblk" (without a subtype): only what the disk
// holds tells them apart. The disk answers when it can be read (root); an ordinary user, who
// cannot open it, is answered by udev's database.
TEST_F(FakeUdev, AFuseMountOfAnNtfsDiskIsKnownAsNtfsAndNoOtherFuseMountChanges) {
  const std::vector<MountInfoEntry> entries = parse_mountinfo(
      "45 27 8:17 / /media/win rw,relatime - fuseblk /dev/sdb1 "
      "rw,user_id=0,group_id=0,allow_other,blksize=4096\n"
      "46 27 8:33 / /media/stick rw,nosuid - fuseblk /dev/sdc1 rw,user_id=1000,group_id=1000\n"
      "47 27 8:49 / /media/old rw - fuse /dev/sdd1 rw,user_id=1000,group_id=1000\n"
      "48 27 8:65 / /media/sub rw - fuseblk.ntfs-3g /dev/sde1 rw\n"
      "49 27 8:81 / /media/user rw - fuseblk /dev/sdf1 rw\n"
      "50 27 8:97 / /media/user-stick rw - fuseblk /dev/sdg1 rw\n"
      "51 27 8:113 / /media/unknown rw - fuseblk /dev/sdh1 rw\n"
      "52 27 8:129 / /media/wiped rw - fuseblk /dev/sdi1 rw\n"
      "53 27 8:2 / / rw - ext4 /dev/sda2 rw\n"
      "54 27 8:145 / /media/kernel rw - ntfs3 /dev/sdj1 rw\n"
      "55 27 0:52 / /home/me/remote rw - fuse.sshfs me@server:/home/me rw,user_id=1000\n");
  ASSERT_EQ(entries.size(), 11u);
  // What root reads on each disk; the user's disks cannot be opened.
  const std::map<std::string, std::string> on_disk = {
      {"/dev/sdb1", "ntfs"},  {"/dev/sdc1", "exfat"}, {"/dev/sdd1", "ntfs"}, {"/dev/sde1", "ntfs"},
      {"/dev/sdi1", "exfat"}, {"/dev/sda2", "ntfs"},  {"/dev/sdj1", "ntfs"}};
  record("8:81", "E:ID_FS_TYPE=ntfs\n");
  record("8:97", "E:ID_FS_TYPE=exfat\n");
  record("8:129", "E:ID_FS_TYPE=ntfs\n");  // stale: the disk itself says otherwise
  std::vector<std::string> probed;
  const DeviceContentProbe probe = [&](const std::string& node) -> std::optional<std::string> {
    probed.push_back(node);
    if (auto found = on_disk.find(node); found != on_disk.end()) return found->second;
    return std::nullopt;
  };

  const char* const expected[] = {"ntfs",    "fuseblk", "ntfs", "ntfs",  "ntfs",      "fuseblk",
                                  "fuseblk", "fuseblk", "ext4", "ntfs3", "fuse.sshfs"};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].mount_point);
    const BlockDeviceNumber device{entries[i].major, entries[i].minor};
    EXPECT_EQ(mounted_file_system_name(entries[i], device, probe, root()), expected[i]);
  }
  // Disks under a kernel driver are never opened to be asked, nor is a source that names no
  // node.
  EXPECT_EQ(probed, (std::vector<std::string>{"/dev/sdb1", "/dev/sdc1", "/dev/sdd1", "/dev/sde1",
                                              "/dev/sdf1", "/dev/sdg1", "/dev/sdh1", "/dev/sdi1"}));
}

TEST(MountedDisks, ThisMachineListsNoPseudoFileSystems) {
  const Result<std::vector<MountedDisk>> disks = list_mounted_disks();
  ASSERT_TRUE(disks.ok()) << disks.error().message;
  for (const MountedDisk& disk : *disks) {
    SCOPED_TRACE(disk.mount_point);
    EXPECT_TRUE(disk.mount_point.starts_with('/'));
    for (const char* pseudo :
         {"proc", "sysfs", "tmpfs", "devpts", "cgroup", "cgroup2", "overlay"}) {
      EXPECT_NE(disk.file_system, pseudo);
    }
  }
}

// The mounts of this machine, by mount point, as list_mounted_disks gives them.
std::map<std::string, MountedDisk> disks_by_mount_point() {
  const Result<std::vector<MountedDisk>> disks = list_mounted_disks();
  EXPECT_TRUE(disks.ok()) << disks.error().message;
  std::map<std::string, MountedDisk> found;
  if (disks.ok()) {
    for (const MountedDisk& disk : *disks) found.emplace(disk.mount_point, disk);
  }
  return found;
}

// Whether a file can be made in `folder`; the answer the user would get for a copy there.
bool can_write_in(const fs::path& folder) {
  const fs::path probe = folder / "probe";
  const bool written = static_cast<bool>(std::ofstream(probe) << "x");
  std::error_code ignored;  // nothing to remove where nothing could be made
  fs::remove(probe, ignored);
  return written;
}

// One folder of the test's file system seen at two more places, one of them read-only; the
// names hold a blank and a line feed, which the mount table writes escaped.
TEST(MountedDisks, AReadOnlyBindIsReadOnlyAndTheWritableOneBesideItIsNot) {
  if (!testing::running_as_root()) GTEST_SKIP() << "bind mounts need root";
  const twinsift::testing::ScratchDir scratch("ro-bind");
  const fs::path shown = scratch.path() / "shown", read_only = scratch.path() / "read only\nview",
                 writable = scratch.path() / "writable view";
  for (const fs::path& folder : {shown, read_only, writable}) fs::create_directory(folder);
  Result<testing::BindMount> read_only_bind =
      testing::BindMount::create(shown.string(), read_only.string());
  ASSERT_TRUE(read_only_bind.ok()) << read_only_bind.error().message;
  ASSERT_TRUE(read_only_bind->set_read_only(true).ok());
  Result<testing::BindMount> writable_bind =
      testing::BindMount::create(shown.string(), writable.string());
  ASSERT_TRUE(writable_bind.ok()) << writable_bind.error().message;

  const std::map<std::string, MountedDisk> disks = disks_by_mount_point();
  const bool on_a_disk = disks.contains(writable.string());
  if (!on_a_disk) GTEST_SKIP() << "the temporary folder is on no disk: " << scratch.path();
  ASSERT_TRUE(disks.contains(read_only.string()));
  EXPECT_TRUE(disks.at(read_only.string()).read_only);
  EXPECT_FALSE(disks.at(writable.string()).read_only);
  EXPECT_FALSE(can_write_in(read_only));
  EXPECT_TRUE(can_write_in(writable));

  // Made writable again, the mount is listed so at the next call.
  ASSERT_TRUE(read_only_bind->set_read_only(false).ok());
  EXPECT_FALSE(disks_by_mount_point().at(read_only.string()).read_only);
}

// A drive whose file system is remounted read-only (as the kernel does on errors) cannot be
// written through any of its mounts, even a bind whose own options say "rw".
TEST(MountedDisks, AFileSystemRemountedReadOnlyIsReadOnlyThroughAWritableBind) {
  if (std::optional<std::string> missing = testing::LoopDrive::missing_means("ext4")) {
    GTEST_SKIP() << *missing;
  }
  const twinsift::testing::ScratchDir scratch("ro-drive");
  Result<testing::LoopDrive> drive =
      testing::LoopDrive::create(scratch.path().string(), "ext4", 16ULL * 1024 * 1024);
  ASSERT_TRUE(drive.ok()) << drive.error().message;
  const fs::path bound = scratch.path() / "bound";
  fs::create_directory(bound);
  Result<testing::BindMount> bind = testing::BindMount::create(drive->mount_point(), bound);
  ASSERT_TRUE(bind.ok()) << bind.error().message;

  std::map<std::string, MountedDisk> disks = disks_by_mount_point();
  ASSERT_TRUE(disks.contains(drive->mount_point()) && disks.contains(bound.string()));
  EXPECT_FALSE(disks.at(drive->mount_point()).read_only);
  EXPECT_FALSE(disks.at(bound.string()).read_only);

  ASSERT_TRUE(drive->remount_read_only().ok());
  // The kernel lets the bind say "rw" again; its file system still refuses every write.
  const Result<void> bind_writable = bind->set_read_only(false);
  ASSERT_TRUE(bind_writable.ok()) << bind_writable.error().message;
  EXPECT_FALSE(can_write_in(bound));
  disks = disks_by_mount_point();
  EXPECT_TRUE(disks.at(drive->mount_point()).read_only);
  EXPECT_TRUE(disks.at(bound.string()).read_only);
}

TEST(ProcessorCount, CountsOnlineProcessors) {
  const unsigned reported = std::thread::hardware_concurrency();  // online processors in glibc
  EXPECT_GE(processor_count(), 1u);
  if (reported != 0) {
    EXPECT_EQ(processor_count(), reported);
  }
}

}  // namespace
}  // namespace twinsift::platform::posix
