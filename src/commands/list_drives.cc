#include "commands/list_drives.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "platform/filesystem.h"

namespace twinsift::commands {
namespace {

// Container runtimes bind single files (/etc/hosts, /etc/resolv.conf) from the host's disk; they
// are mounts of a disk file system but nothing to scan. A mount point that cannot be examined
// stays: it is mounted all the same, and its record shows no space.
bool known_not_a_folder(const std::string& mount_point) {
  const Result<platform::FileStatus> status =
      platform::file_status(mount_point, /*follow_links=*/true);
  return status.ok() && status->kind != platform::FileKind::kDirectory;
}

Win32LogicalDisk drive_record(const platform::MountedDisk& disk, const SpaceLookup& space_of) {
  Win32LogicalDisk drive;
  drive.Name = disk.mount_point;
  drive.DriveType = disk.removable ? kDriveTypeRemovableDisk : kDriveTypeLocalDisk;
  if (const Result<platform::SpaceInfo> space = space_of(disk.mount_point)) {
    drive.FreeSpace = space->available;
    drive.Size = space->total;
  }
  if (!disk.device_name.empty()) drive.VolumeName = disk.device_name;
  drive.FileSystem = disk.file_system;
  drive.Access = disk.read_only ? kAccessReadable : kAccessReadWriteSupported;
  return drive;
}

bool supports_hard_links(const std::optional<std::string>& file_system) {
  return file_system &&
         std::ranges::find(kHardLinkFileSystems, *file_system) != std::end(kHardLinkFileSystems);
}

}  // namespace

void keep_offered_drives(std::vector<Win32LogicalDisk>& drives) {
  // One pass per refused type, as the Windows enumeration is filtered; a record without a type
  // is not refused by any of them.
  for (const std::uint32_t refused :
       {kDriveTypeNoRootDirectory, kDriveTypeNetworkDrive, kDriveTypeCompactDisc}) {
    std::erase_if(drives,
                  [&](const Win32LogicalDisk& drive) { return drive.DriveType == refused; });
  }
  std::erase_if(
      drives, [](const Win32LogicalDisk& drive) { return !supports_hard_links(drive.FileSystem); });
}

Result<std::vector<Win32LogicalDisk>> list_drives(
    const Result<std::vector<platform::MountedDisk>>& mounted, const SpaceLookup& space_of) {
  if (!mounted) {
    Error failed = mounted.error();  // its system error number stays
    failed.message = fmt::format(fmt::runtime(kDriveQueryFailedMessage), mounted.error().message);
    return failed;
  }
  std::vector<Win32LogicalDisk> drives;
  for (const platform::MountedDisk& disk : *mounted) {
    if (known_not_a_folder(disk.mount_point)) continue;
    drives.push_back(drive_record(disk, space_of));
  }
  keep_offered_drives(drives);
  return drives;
}

Result<std::vector<Win32LogicalDisk>> list_drives() {
  return list_drives(platform::list_mounted_disks(), platform::file_system_space);
}

}  // namespace twinsift::commands
