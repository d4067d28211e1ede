// Which device a candidate file lies on, and the thread pools that read each device.
//
// A scan builds one DeviceList at its start from the mounted disks: device 0 is the default
// device for files that no mount point covers, then one device per distinct disk name (disks
// reporting the same name share a device and its pools). Each device has a random-access pool
// (prefix and suffix hashing) and a sequential pool (whole-content hashing), built on first use
// and ended when the DeviceList is dropped.
//
// A DeviceList is built on one thread and then only read; device_pool and file_info_for_path
// may be called from many threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread_pool.h"
#include "platform/disks.h"
#include "platform/result.h"
#include "scanner/paths/path.h"
#include "scanner/pipeline/file_id.h"
#include "scanner/pipeline/scan_observer.h"

namespace twinsift::scanner {

// A location packs the device index above the low 48 bits of the file index, so that sorting by
// location groups files by device and, within a rotating disk, approximates on-disk order.
inline constexpr unsigned kLocationDeviceShift = 48;

constexpr std::uint64_t file_location(std::uint64_t device_index, const FileIndex& index) {
  return (device_index << kLocationDeviceShift) |
         (index.low & ((std::uint64_t{1} << kLocationDeviceShift) - 1));
}

constexpr std::uint64_t location_device_index(std::uint64_t location) {
  return location >> kLocationDeviceShift;
}

// The mount of a file whose mount the system did not tell (kernels before 5.8).
inline constexpr std::uint64_t kMountUnknown = ~std::uint64_t{0};

// One candidate file of a scan, moved from stage to stage. `mount` is the mount the path reached
// the file through, as the system numbers mounts (or kMountUnknown): a hard link reaches only
// within one, so the answer's groups are cut by it. The kernel's number is kept as it is rather
// than as a small index: the record's other fields are 8-byte aligned, so a narrower field would
// take as much room, and it needs no table shared by the walking threads.
struct FileRecord {
  ScanPath path;
  FileId file_id;
  std::uint64_t len = 0;
  std::uint64_t location = 0;
  std::uint64_t mount = kMountUnknown;
};

struct DeviceKind {
  enum Type : std::uint8_t { kHdd = 0, kSsd = 1, kUnknown = 2 };
  Type type = kUnknown;
  std::int64_t code = -1;  // why the kind is not known; 0 for the known kinds

  static constexpr DeviceKind hdd() { return {kHdd, 0}; }
  static constexpr DeviceKind ssd() { return {kSsd, 0}; }
  static constexpr DeviceKind unknown(std::int64_t code = -1) { return {kUnknown, code}; }
  friend constexpr bool operator==(const DeviceKind&, const DeviceKind&) = default;
};

// "hdd", "ssd" or "unknown": also the thread-pool setting names of the kinds.
std::string_view device_kind_name(DeviceKind kind);

enum class AccessKind : std::uint8_t {
  kRandom,      // small ranges at scattered places: the prefix and suffix stages
  kSequential,  // whole files front to back: the contents stage
};

struct ThreadCounts {
  std::uint64_t random_threads = 0;
  std::uint64_t sequential_threads = 0;
  friend constexpr bool operator==(const ThreadCounts&, const ThreadCounts&) = default;
};

// A scan setting: the pool sizes for the devices it names. Names: "hdd", "ssd", "unknown",
// "default", or "dev:" and a device name.
struct ThreadPoolSetting {
  std::string name;
  std::uint64_t random_threads = 0;
  std::uint64_t sequential_threads = 0;
};

using ThreadPoolMap = std::map<std::string, ThreadCounts, std::less<>>;

// The settings by name; a name given twice takes its later counts.
ThreadPoolMap thread_pool_map(std::span<const ThreadPoolSetting> settings);

// A thread count of 0 lets the pool pick one thread per processor.
struct Device {
  DeviceKind kind;
  std::string name;         // the disk's label, possibly empty; "default" for device 0
  std::string file_system;  // valid UTF-8; "unknown" for device 0
  std::uint64_t index = 0;  // position in DeviceList::devices
  std::uint64_t random_threads = 0;
  std::uint64_t sequential_threads = 0;
  base::LazyThreadPool sequential_pool;
  base::LazyThreadPool random_pool;
};

struct DeviceMount {
  ScanPath mount_point;
  std::uint64_t device_index = 0;
};

struct DeviceList {
  std::vector<Device> devices;      // devices[0] is the default device
  std::vector<DeviceMount> mounts;  // deepest mount points first (sort_mounts)
};

// The index of the device named `name`, appending a new device when there is none yet. A new
// device's thread counts come from the first map entry of "dev:<name>", its kind's name and
// "default"; without any, from its kind: hdd 1/1, ssd 4n/4n, unknown 4n/1 for n processors.
std::uint64_t new_device(std::vector<Device>& devices, std::string name, DeviceKind kind,
                         std::string file_system, const ThreadPoolMap& map);

// Stable: more path components first, so the first mount point that is a prefix of a path is
// the most specific one; equally deep mount points keep their order.
void sort_mounts(std::vector<DeviceMount>& mounts);

// The devices of the disks mounted now. When the mount table cannot be read every file falls to
// the default device.
DeviceList build_device_list(const ThreadPoolMap& map);
// The same from a given disk list, in its order.
DeviceList build_device_list(const ThreadPoolMap& map,
                             std::span<const platform::MountedDisk> disks);

// The device's pool for `access`, built now with the device's thread count if this is its first
// use. Fails when the system refuses the pool's threads.
Result<base::ThreadPool*> device_pool(const Device& device, AccessKind access);

// Every pool name must be a known pool kind ("ssd", "hdd", "removable", "unknown", "main",
// "default", matched exactly) or "dev:" and the name of one of `devices`. Fails on the first name,
// in map order, that is neither: "Unknown device: {name after dev:}" or "Unknown thread pool or
// device type: {name}".
Result<void> check_pool_names(const ThreadPoolMap& map, const DeviceList& devices);

// The index of the device whose mount point covers `path`, else 0.
std::uint64_t device_index_for_path(const DeviceList& devices, const ScanPath& path);

// The record of the file at `path`, or nothing when it cannot be identified. A file that no
// longer exists is dropped silently (it vanished since the walk saw it); any other failure is
// one warning to `observer`, "Failed to stat {path}: {error}".
std::optional<FileRecord> file_info_for_path(ScanPath path, const DeviceList& devices,
                                             ScanObserver& observer);
// The same from the file's status (links followed) as already read, or the failure to read it.
std::optional<FileRecord> file_info_for_path(ScanPath path, const DeviceList& devices,
                                             ScanObserver& observer,
                                             const Result<platform::FileStatus>& status);

}  // namespace twinsift::scanner
