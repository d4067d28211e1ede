/*
 * Lists mounted file systems that sit on block devices. Each mountinfo entry is mapped to a device
 * number, and entries without one are skipped. Sysfs facts, the udev label and the file system
 * name then fill a MountedDisk. processor_count reports online processors, never fewer than one.
 */
#include "platform/disks.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <utility>

#include "platform/filesystem.h"
#include "platform/posix/block_device_probe.h"
#include "platform/posix/mount_table.h"

namespace twinsift::platform {
namespace {

using posix::BlockDeviceNumber;

constexpr std::string_view kSysfsRoot = "/sys";
constexpr std::string_view kLabelFolder = "/dev/disk/by-label";
constexpr std::string_view kUdevDataRoot = "/run/udev/data";

std::optional<BlockDeviceNumber> block_device_at(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return std::nullopt;
  // st_rdev gives the device the node stands for, not the device that holds the node (st_dev).
  return BlockDeviceNumber{major(info.st_rdev), minor(info.st_rdev)};
}

// udev's label links; absent on systems without udev, where every disk then reads as unlabeled.
std::map<BlockDeviceNumber, std::string> labels_by_device() {
  std::map<BlockDeviceNumber, std::string> labels;
  const Result<std::vector<DirectoryEntry>> links = list_directory(kLabelFolder);
  if (!links) return labels;
  for (const DirectoryEntry& link : *links) {
    if (std::optional<BlockDeviceNumber> number =
            block_device_at(std::string(kLabelFolder) + "/" + link.name)) {
      // The link name carries the label in escaped form; the decoded text becomes the device name.
      labels.emplace(*number, posix::decode_label_escapes(link.name));
    }
  }
  return labels;
}

}  // namespace

Result<std::vector<MountedDisk>> list_mounted_disks() {
  const Result<std::string> table = read_file("/proc/self/mountinfo");
  if (!table) return table.error();
  const std::map<BlockDeviceNumber, std::string> labels = labels_by_device();

  std::vector<MountedDisk> disks;
  for (posix::MountInfoEntry& entry : posix::parse_mountinfo(*table)) {
    const std::optional<BlockDeviceNumber> device =
        posix::mount_block_device(entry, kSysfsRoot, block_device_at);
    if (!device) continue;
    const posix::WholeDiskFacts facts =
        posix::read_whole_disk_facts(kSysfsRoot, device->major, device->minor);
    MountedDisk disk;
    disk.mount_point = std::move(entry.mount_point);
    // A device with no label link keeps the default device_name.
    if (auto label = labels.find(*device); label != labels.end()) disk.device_name = label->second;
    disk.file_system = posix::mounted_file_system_name(
        entry, *device, posix::probe_file_system_type, kUdevDataRoot);
    disk.kind = facts.kind;
    disk.removable = facts.removable;
    disk.read_only = entry.read_only;
    disks.push_back(std::move(disk));
  }
  return disks;
}

std::size_t processor_count() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 on failure; falling back to 1 keeps callers from sizing work for zero
  // processors.
  return online > 0 ? static_cast<std::size_t>(online) : 1;
}

}  // namespace twinsift::platform
