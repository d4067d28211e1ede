/*
 * Tests the scan pipeline's device layer: packing a device index and a file index into one 64-bit
 * location, mapping thread-pool settings by name, creating devices with their thread counts,
 * building a device list from mounted disks, finding the device for a path, building per-device
 * pools lazily, and reading file records through stat. DeviceListTest builds one list from five
 * disks that several tests query. FileInfoForPath registers a scratch folder as its own device and
 * collects warnings through a RecordingObserver.
 */
#include "scanner/pipeline/device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "platform/disks.h"
#include "platform/filesystem.h"
#include "platform/testing/bind_mount.h"
#include "platform/testing/child_process.h"
#include "scanner/pipeline/recording_observer.h"

namespace twinsift::scanner {
namespace {

namespace fs = std::filesystem;
using platform::DiskKind;
using platform::MountedDisk;

// Parses with the default style and dereferences the result, so only texts that parse may be
// passed.
ScanPath path(std::string_view text) { return *path_from_str(text); }

// file_location keeps the low 48 bits of the index's second field and puts the device index above
// them, and the first field never takes part. Example: device 3 and 0x1234'5678'9abc give (3 <<
// 48) | 0x1234'5678'9abc, and location_device_index shifts that back to 3.
TEST(FileLocation, DeviceIndexAboveTheLowFortyEightBitsOfTheIndex) {
  struct Case {
    std::uint64_t device;
    FileIndex index;
    std::uint64_t location;
  };
  const Case cases[] = {
      {0, {0, 5}, 5},
      {3, {0, 0x0000'1234'5678'9abc}, (3ull << 48) | 0x1234'5678'9abc},
      // Bits above the low 48 of the index never reach the device index.
      {2, {0xffff'ffff'ffff'ffff, 0xabcd'0000'0000'0007}, (2ull << 48) | 7},
      // Low 48 bits zero: the location is the device index alone, whatever else the index holds.
      {7, {0x0123'4567'89ab'cdef, 0xffff'0000'0000'0000}, 7ull << 48},
  };
  for (const Case& c : cases) {
    const std::uint64_t location = file_location(c.device, c.index);
    EXPECT_EQ(location, c.location);
    EXPECT_EQ(location_device_index(location), c.device);
  }
}

// Settings apply in order, so the later "ssd" entry {5, 6} replaces {2, 2}, and the map holds two
// names.
TEST(ThreadPoolMap, ALaterEntryOfTheSameNameWins) {
  const ThreadPoolSetting settings[] = {{"ssd", 2, 2}, {"hdd", 1, 1}, {"ssd", 5, 6}};
  const ThreadPoolMap map = thread_pool_map(settings);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("ssd"), (ThreadCounts{5, 6}));
  EXPECT_EQ(map.at("hdd"), (ThreadCounts{1, 1}));
}

// The cases show the lookup order: "dev:" plus the device name, then the kind's name, then
// "default", then built-in counts. The built-in counts are 1 and 1 for hdd, 4 × processors for
// both on ssd, and 4 × processors random with 1 sequential for unknown.
TEST(NewDevice, ThreadCountsByDeviceNameThenKindThenDefaultThenProcessors) {
  const std::uint64_t n = platform::processor_count();
  const ThreadPoolMap none;
  const ThreadPoolMap ssd_and_data =
      thread_pool_map(std::vector<ThreadPoolSetting>{{"ssd", 2, 2}, {"dev:Data", 8, 1}});
  const ThreadPoolMap default_and_hdd =
      thread_pool_map(std::vector<ThreadPoolSetting>{{"default", 3, 5}, {"hdd", 7, 7}});

  struct Case {
    const ThreadPoolMap& map;
    const char* name;
    DeviceKind kind;
    ThreadCounts counts;
  };
  const Case cases[] = {
      {none, "a", DeviceKind::hdd(), {1, 1}},
      {none, "a", DeviceKind::ssd(), {4 * n, 4 * n}},
      {none, "a", DeviceKind::unknown(), {4 * n, 1}},
      {ssd_and_data, "Data", DeviceKind::ssd(), {8, 1}},
      {ssd_and_data, "Other", DeviceKind::ssd(), {2, 2}},
      {ssd_and_data, "data", DeviceKind::ssd(), {2, 2}},  // names match byte for byte
      {ssd_and_data, "Data", DeviceKind::hdd(), {8, 1}},
      {ssd_and_data, "Other", DeviceKind::hdd(), {1, 1}},
      {default_and_hdd, "a", DeviceKind::hdd(), {7, 7}},
      {default_and_hdd, "a", DeviceKind::ssd(), {3, 5}},
      {default_and_hdd, "a", DeviceKind::unknown(), {3, 5}},
  };
  for (const Case& c : cases) {
    // Names the case in failures, since the table rows carry no label of their own.
    SCOPED_TRACE(std::string(c.name) + " " + std::string(device_kind_name(c.kind)));
    std::vector<Device> devices;
    // new_device returns the index of the device it made or reused, and a fresh list gives 0.
    ASSERT_EQ(new_device(devices, c.name, c.kind, "ext4", c.map), 0u);
    EXPECT_EQ(devices[0].random_threads, c.counts.random_threads);
    EXPECT_EQ(devices[0].sequential_threads, c.counts.sequential_threads);
  }
}

// Devices are matched by name alone, so the second unnamed disk returns index 1 and adds nothing.
TEST(NewDevice, ASecondDiskOfTheSameNameSharesTheFirstDevice) {
  std::vector<Device> devices;
  const ThreadPoolMap map;
  EXPECT_EQ(new_device(devices, "default", DeviceKind::unknown(), "unknown", map), 0u);
  EXPECT_EQ(new_device(devices, "", DeviceKind::ssd(), "ext4", map), 1u);
  EXPECT_EQ(new_device(devices, "Data", DeviceKind::hdd(), "xfs", map), 2u);
  EXPECT_EQ(new_device(devices, "", DeviceKind::hdd(), "btrfs", map), 1u);
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[1].kind, DeviceKind::ssd());  // the first disk's facts stay
  EXPECT_EQ(devices[1].file_system, "ext4");
  // Each device's index equals its position in the vector.
  for (std::uint64_t i = 0; i < devices.size(); ++i) EXPECT_EQ(devices[i].index, i);
}

// A file system name that is not valid UTF-8 has its bad byte replaced by U+FFFD (EF BF BD).
TEST(NewDevice, FileSystemNamesAreMadeValidText) {
  std::vector<Device> devices;
  new_device(devices, "x", DeviceKind::ssd(), "ext\xff", {});
  EXPECT_EQ(devices[0].file_system, "ext\xEF\xBF\xBD");
}

// The list is built with no thread settings. Disks sharing a label become one device, which keeps
// the first such disk's kind.
class DeviceListTest : public ::testing::Test {
 protected:
  static MountedDisk disk(const char* mount_point, const char* label, DiskKind kind) {
    return MountedDisk{mount_point, label, "ext4", kind, false};
  }
  DeviceList list_ = build_device_list(
      {}, std::vector<MountedDisk>{
              disk("/", "", DiskKind::kSolidState), disk("/home", "Home", DiskKind::kRotating),
              disk("/mnt/usb", "", DiskKind::kRotating),  // unlabeled like "/": same device
              disk("/home/user/deep", "Deep", DiskKind::kUnknown),
              disk("/mnt/backup", "Home", DiskKind::kSolidState),  // the label of /home
          });
};

// build_device_list puts a "default" device of unknown kind at index 0, then one device per
// distinct label in order of first appearance: "" (ssd from "/"), "Home" (hdd from "/home"), then
// "Deep".
TEST_F(DeviceListTest, DefaultDeviceFirstThenOneDevicePerName) {
  ASSERT_EQ(list_.devices.size(), 4u);
  const Device& fallback = list_.devices[0];
  EXPECT_EQ(fallback.name, "default");
  EXPECT_EQ(fallback.kind, DeviceKind::unknown(-1));
  EXPECT_EQ(fallback.file_system, "unknown");
  EXPECT_EQ(list_.devices[1].name, "");
  EXPECT_EQ(list_.devices[1].kind, DeviceKind::ssd());
  EXPECT_EQ(list_.devices[2].name, "Home");
  EXPECT_EQ(list_.devices[2].kind, DeviceKind::hdd());
  EXPECT_EQ(list_.devices[3].name, "Deep");
  EXPECT_EQ(list_.devices[3].kind, DeviceKind::unknown(-1));
}

// Mounts are ordered by depth, most components first, keeping input order among equal depths, so
// "/mnt/usb" precedes "/mnt/backup". Each mount carries its label's device, which is why
// "/mnt/backup" maps to 2.
TEST_F(DeviceListTest, MountsDeepestFirstAndStableAmongEquals) {
  std::vector<std::pair<std::string, std::uint64_t>> mounts;
  for (const DeviceMount& mount : list_.mounts) {
    mounts.emplace_back(path_to_string(mount.mount_point), mount.device_index);
  }
  const std::vector<std::pair<std::string, std::uint64_t>> expected = {
      {"/home/user/deep", 3}, {"/mnt/usb", 1}, {"/mnt/backup", 2}, {"/home", 2}, {"/", 1}};
  EXPECT_EQ(mounts, expected);
}

// The first mount in deepest-first order that is a prefix of the path wins.
// "/home/user/deeper/file" is not under "/home/user/deep" because prefixes compare whole names, so
// it falls to "/home" and device 2, and a relative path gets the default device 0.
TEST_F(DeviceListTest, TheDeepestCoveringMountPointGivesTheDevice) {
  struct Case {
    const char* path;
    std::uint64_t device;
  };
  const Case cases[] = {
      {"/home/user/deep/file", 3}, {"/home/user/deeper/file", 2}, {"/home/user/file", 2},
      {"/mnt/usb/file", 1},        {"/mnt/backup/file", 2},       {"/etc/file", 1},
      {"relative/file", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(device_index_for_path(list_, path(c.path)), c.device) << c.path;
  }
  // With no mount covering "/srv", the path falls back to the default device 0.
  const DeviceList unmounted =
      build_device_list({}, std::vector<MountedDisk>{disk("/data", "D", DiskKind::kSolidState)});
  EXPECT_EQ(device_index_for_path(unmounted, path("/srv/file")), 0u);
}

// device_pool builds a device's pool for an access kind on its first request and returns that same
// pool afterwards, even when six threads ask at once. The random and sequential pools are
// separate, and other devices stay unbuilt.
TEST_F(DeviceListTest, PoolsAreBuiltOnFirstUseOnlyAndOnce) {
  // Counts are set through the list first, and device_pool then reads the device through a const
  // reference.
  list_.devices[1].random_threads = 3;
  list_.devices[1].sequential_threads = 0;
  const Device& device = list_.devices[1];
  EXPECT_FALSE(device.random_pool.is_built());

  std::vector<base::ThreadPool*> seen(6, nullptr);
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    workers.emplace_back([&, i] { seen[i] = *device_pool(device, AccessKind::kRandom); });
  }
  for (std::thread& worker : workers) worker.join();
  for (base::ThreadPool* pool : seen) EXPECT_EQ(pool, seen[0]);
  EXPECT_EQ(seen[0]->thread_count(), 3u);
  EXPECT_FALSE(device.sequential_pool.is_built());

  Result<base::ThreadPool*> sequential = device_pool(device, AccessKind::kSequential);
  ASSERT_TRUE(sequential.ok());
  EXPECT_NE(*sequential, seen[0]);
  EXPECT_EQ((*sequential)->thread_count(), platform::processor_count());  // 0: the pool's own
  EXPECT_FALSE(list_.devices[2].random_pool.is_built());
}

// Files in a scratch folder that is mounted, for the test, as a device of its own.
class FileInfoForPath : public ::testing::Test {
 protected:
  // A random number and the test's name make the folder unique. It is registered as a rotating
  // disk labeled "scratch" beside a root disk, so files inside resolve to the scratch device by
  // the deepest-mount rule.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("twinsift-device-" + std::to_string(std::random_device{}()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    devices_ = build_device_list(
        {},
        std::vector<MountedDisk>{{"/", "root", "ext4", DiskKind::kSolidState, false},
                                 {dir_.string(), "scratch", "ext4", DiskKind::kRotating, false}});
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Warnings raised by file_info_for_path go to observer_, and tests drain them with
  // take_warnings.
  std::optional<FileRecord> record_of(const std::string& text) {
    return file_info_for_path(path(text), devices_, observer_);
  }

  fs::path dir_;
  DeviceList devices_{};
  testing::RecordingObserver observer_;
};

// The record's id pairs the stat device with the inode as the index's second field, and its
// location puts the scratch device index above the inode's low 48 bits.
TEST_F(FileInfoForPath, RecordCarriesPathIdLengthAndLocation) {
  std::ofstream(dir_ / "file") << "twelve bytes";
  const std::string text = (dir_ / "file").string();
  const std::optional<FileRecord> record = record_of(text);
  ASSERT_TRUE(record.has_value());

  const Result<platform::FileStatus> status = platform::file_status(text, true);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(path_to_string(record->path), text);
  EXPECT_EQ(record->len, 12u);
  EXPECT_EQ(record->file_id, (FileId{status->device, FileIndex{0, status->inode}}));
  // The scratch device is last because its label is the last new one: default 0, root 1, scratch
  // 2.
  const std::uint64_t scratch = devices_.devices.size() - 1;
  EXPECT_EQ(devices_.devices[scratch].name, "scratch");
  // E.g. device 2 and inode 0x1234 give 0x0002'0000'0000'1234.
  EXPECT_EQ(record->location, (scratch << 48) | (status->inode & ((1ull << 48) - 1)));
  EXPECT_TRUE(observer_.take_warnings().empty());
}

// A folder bound at a second place shows the same files through another mount: the record keeps
// the file's identity (hard links of one file, as the scan counts them) and tells the mount, which
// a link cannot leave.
TEST_F(FileInfoForPath, TheSameFileThroughTwoMountsKeepsItsIdentityAndTellsItsMount) {
  // A bind mount needs root and can still fail to be made, so either case skips rather than fails.
  if (!platform::testing::running_as_root()) GTEST_SKIP() << "bind mounts need root";
  fs::create_directories(dir_ / "shelf");
  fs::create_directories(dir_ / "view");
  std::ofstream(dir_ / "shelf" / "file") << "twelve bytes";
  Result<platform::testing::BindMount> view =
      platform::testing::BindMount::create((dir_ / "shelf").string(), (dir_ / "view").string());
  if (!view) GTEST_SKIP() << view.error().message;

  const std::optional<FileRecord> there = record_of((dir_ / "shelf" / "file").string());
  const std::optional<FileRecord> here = record_of((dir_ / "view" / "file").string());
  ASSERT_TRUE(there.has_value() && here.has_value());
  EXPECT_EQ(here->file_id, there->file_id);
  EXPECT_NE(here->mount, kMountUnknown);
  EXPECT_NE(there->mount, kMountUnknown);
  EXPECT_NE(here->mount, there->mount);
  // The view folder itself lies on the bind mount, so its record carries that mount's id.
  const std::optional<FileRecord> beside = record_of((dir_ / "view").string());
  ASSERT_TRUE(beside.has_value());
  EXPECT_EQ(beside->mount, here->mount);
}

// A missing file (ENOENT) or a path through a plain file (ENOTDIR) yields no record and no
// warning. A 300-byte name yields no record and one warning quoting the OS error text and number.
TEST_F(FileInfoForPath, VanishedFilesAreDroppedSilentlyOtherFailuresWarned) {
  std::ofstream(dir_ / "plain") << "x";
  EXPECT_EQ(record_of((dir_ / "gone").string()), std::nullopt);             // ENOENT
  EXPECT_EQ(record_of((dir_ / "plain" / "child").string()), std::nullopt);  // ENOTDIR
  EXPECT_TRUE(observer_.take_warnings().empty());

  // A single 300-byte name exceeds the file system's name limit, so stat fails with ENAMETOOLONG.
  const std::string too_long = (dir_ / std::string(300, 'n')).string();
  EXPECT_EQ(record_of(too_long), std::nullopt);  // ENAMETOOLONG
  EXPECT_EQ(observer_.take_warnings(),
            std::vector<std::string>{"Failed to stat " + too_long +
                                     ": File name too long (os error 36)"});
}

}  // namespace
}  // namespace twinsift::scanner
