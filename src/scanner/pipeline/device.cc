/*
 * Builds the scan's device table from the mounted disks and ties each candidate file to a device
 * and a packed location. Pool settings become a name-keyed map, which is consulted as each device
 * is first added and which check_pool_names checks against the finished list. Mount points are
 * sorted deepest first, so device_index_for_path can stop at the first prefix match and otherwise
 * falls back to device 0. file_info_for_path reads a file's status, warns on any failure except
 * not-found, and builds the record from the status and the device index.
 */
#include "scanner/pipeline/device.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "base/utf8.h"
#include "platform/filesystem.h"

namespace twinsift::scanner {
namespace {

// A pool setting for one device is named by this prefix and the device's name.
constexpr std::string_view kDevicePoolPrefix = "dev:";

// The pool names that name no single device: the device kinds, "default" for any device, and
// names kept for settings written on other systems.
constexpr std::array<std::string_view, 6> kPoolKindNames = {"ssd",     "hdd",  "removable",
                                                            "unknown", "main", "default"};

// Any disk kind other than rotating or solid state becomes unknown, with the default code -1.
DeviceKind kind_of_disk(platform::DiskKind kind) {
  switch (kind) {
    case platform::DiskKind::kRotating:
      return DeviceKind::hdd();
    case platform::DiskKind::kSolidState:
      return DeviceKind::ssd();
    case platform::DiskKind::kUnknown:
      break;
  }
  return DeviceKind::unknown();
}

// The fallback when no setting names the device. With 8 processors, hdd gets 1/1, ssd gets 32/32,
// and unknown gets 32 random threads but only 1 sequential thread. The cast comes before the
// multiply, so the product is computed in 64 bits.
ThreadCounts default_thread_counts(DeviceKind kind) {
  const std::uint64_t many = 4 * static_cast<std::uint64_t>(platform::processor_count());
  switch (kind.type) {
    case DeviceKind::kHdd:
      return {1, 1};  // one reader at a time keeps the head from jumping between files
    case DeviceKind::kSsd:
      return {many, many};
    case DeviceKind::kUnknown:
      break;
  }
  return {many, 1};
}

// The first key found wins, from most to least specific. For example, a disk "sda" of kind ssd,
// with map entries "ssd" and "default", takes the "ssd" counts.
ThreadCounts thread_counts_for(std::string_view name, DeviceKind kind, const ThreadPoolMap& map) {
  const std::string device_key = std::string(kDevicePoolPrefix) + std::string(name);
  for (std::string_view key :
       {std::string_view(device_key), device_kind_name(kind), std::string_view("default")}) {
    if (auto found = map.find(key); found != map.end()) return found->second;
  }
  return default_thread_counts(kind);
}

}  // namespace

std::string_view device_kind_name(DeviceKind kind) {
  switch (kind.type) {
    case DeviceKind::kHdd:
      return "hdd";
    case DeviceKind::kSsd:
      return "ssd";
    case DeviceKind::kUnknown:
      break;
  }
  return "unknown";
}

ThreadPoolMap thread_pool_map(std::span<const ThreadPoolSetting> settings) {
  ThreadPoolMap map;
  for (const ThreadPoolSetting& setting : settings) {
    // insert_or_assign, not insert, is what lets a later duplicate replace the earlier counts.
    map.insert_or_assign(setting.name,
                         ThreadCounts{setting.random_threads, setting.sequential_threads});
  }
  return map;
}

Result<void> check_pool_names(const ThreadPoolMap& map, const DeviceList& devices) {
  for (const auto& [raw_name, counts] : map) {
    // The lossy conversion keeps the error text printable. The device part is then compared
    // against the stored device names as they are.
    const std::string name = base::utf8_lossy(raw_name);
    if (name.size() >= kDevicePoolPrefix.size() && name.starts_with(kDevicePoolPrefix)) {
      // A bare "dev:" leaves an empty device name, which matches a device whose label is empty.
      const std::string_view device = std::string_view(name).substr(kDevicePoolPrefix.size());
      const bool known = std::any_of(devices.devices.begin(), devices.devices.end(),
                                     [&](const Device& d) { return d.name == device; });
      if (!known) return plain_error(fmt::format("Unknown device: {}", device));
    } else if (std::find(kPoolKindNames.begin(), kPoolKindNames.end(), name) ==
               kPoolKindNames.end()) {
      return plain_error(fmt::format("Unknown thread pool or device type: {}", name));
    }
  }
  return {};
}

std::uint64_t new_device(std::vector<Device>& devices, std::string name, DeviceKind kind,
                         std::string file_system, const ThreadPoolMap& map) {
  // A name seen before returns its existing index. The first disk with that name therefore fixes
  // the device's kind, file system and thread counts.
  for (const Device& device : devices) {
    if (device.name == name) return device.index;
  }
  const ThreadCounts counts = thread_counts_for(name, kind, map);
  Device device;
  device.kind = kind;
  device.name = std::move(name);
  device.file_system = base::utf8_lossy(file_system);
  // Devices are only ever appended, so the index always equals the device's position in the
  // vector.
  device.index = devices.size();
  device.random_threads = counts.random_threads;
  device.sequential_threads = counts.sequential_threads;
  devices.push_back(std::move(device));
  return devices.back().index;
}

void sort_mounts(std::vector<DeviceMount>& mounts) {
  // Because the sort is stable, mount points of equal depth keep the disk list's order. That order
  // decides which one wins when both are prefixes of a path.
  std::stable_sort(mounts.begin(), mounts.end(), [](const DeviceMount& a, const DeviceMount& b) {
    return path_component_count(a.mount_point) > path_component_count(b.mount_point);
  });
}

DeviceList build_device_list(const ThreadPoolMap& map) {
  Result<std::vector<platform::MountedDisk>> disks = platform::list_mounted_disks();
  // When the disks cannot be listed, the result has only the default device and no mounts.
  if (!disks) return build_device_list(map, {});
  return build_device_list(map, *disks);
}

DeviceList build_device_list(const ThreadPoolMap& map,
                             std::span<const platform::MountedDisk> disks) {
  DeviceList list;
  // Added first so that it gets index 0. Its counts are looked up under "dev:default", then
  // "unknown", then "default".
  new_device(list.devices, "default", DeviceKind::unknown(), "unknown", map);
  for (const platform::MountedDisk& disk : disks) {
    // A mount point that is not valid UTF-8 cannot prefix any ScanPath, so it could never
    // claim a file; its disk still becomes a device for consistency of indexes across disks.
    const std::uint64_t index =
        new_device(list.devices, disk.device_name, kind_of_disk(disk.kind), disk.file_system, map);
    if (Result<ScanPath> mount_point = path_from_str(disk.mount_point)) {
      list.mounts.push_back(DeviceMount{std::move(*mount_point), index});
    }
  }
  sort_mounts(list.mounts);
  return list;
}

Result<base::ThreadPool*> device_pool(const Device& device, AccessKind access) {
  // Each pool is built on its first get, with the count stored on the device.
  return access == AccessKind::kRandom ? device.random_pool.get(device.random_threads)
                                       : device.sequential_pool.get(device.sequential_threads);
}

std::uint64_t device_index_for_path(const DeviceList& devices, const ScanPath& path) {
  for (const DeviceMount& mount : devices.mounts) {
    // This relies on sort_mounts. With mounts "/" and "/home", the path "/home/a" meets "/home"
    // first and takes its device.
    if (path_is_prefix_of(mount.mount_point, path)) return mount.device_index;
  }
  return 0;
}

std::optional<FileRecord> file_info_for_path(ScanPath path, const DeviceList& devices,
                                             ScanObserver& observer) {
  const Result<platform::FileStatus> status =
      platform::file_status(path_to_string(path), /*follow_links=*/true);
  return file_info_for_path(std::move(path), devices, observer, status);
}

std::optional<FileRecord> file_info_for_path(ScanPath path, const DeviceList& devices,
                                             ScanObserver& observer,
                                             const Result<platform::FileStatus>& status) {
  if (!status) {
    // The same words as the walker's own stat failures, so that the warning names the file.
    if (status.error().kind() != ErrorKind::kNotFound) {
      const std::string path_text = path_to_string(path);
      observer.warning(
          {unread_kind(status.error(), WarningKind::kFileUnread), path_text, status.error().message,
           fmt::format("Failed to stat {}: {}", path_quoted(path), status.error().message)});
    }
    return std::nullopt;
  }
  const std::uint64_t device_index = device_index_for_path(devices, path);
  const FileInfo info = file_info_from_status(*status);
  // The location packs the device index above the file index's low 48 bits. For example, device 2
  // and file index low 5 give (2 << 48) | 5; bits of the file index above 48 are lost.
  return FileRecord{std::move(path), info.file_id, info.metadata.len,
                    file_location(device_index, info.file_id.file_index),
                    status->mount_id.value_or(kMountUnknown)};
}

}  // namespace twinsift::scanner
