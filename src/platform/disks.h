// The disks mounted on this machine as the scan engine needs to know them: where each one is
// mounted, its label, its file system and whether reading it costs a seek. Also the number of
// processors, which sizes the default thread pools.
//
// The list is taken fresh on every call, so disks plugged in or out between two scans are seen
// by the second one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace twinsift::platform {

enum class DiskKind : std::uint8_t {
  kRotating,    // seeking costs time: read files in on-disk order, few at a time
  kSolidState,  // no seek penalty
  kUnknown,     // the system did not say
};

// One mounted file system that lives on a disk. New facts about a mount go here as fields with
// defaults, so existing readers keep working.
struct MountedDisk {
  std::string mount_point;
  std::string device_name;  // the volume label; empty when the disk has none
  std::string file_system;  // the system's name for the file-system type, e.g. "ext4"
  DiskKind kind = DiskKind::kUnknown;
  bool removable = false;
  // Mounted read-only, at this mount point or for the whole file system: nothing on it can be
  // changed here, so no copy on it can be replaced.
  bool read_only = false;
};

// Every mounted file system backed by a block device, in mount-table order. A disk mounted at
// several places (bind mounts, subvolumes) appears once per mount point. Fails only when the
// mount table itself cannot be read.
Result<std::vector<MountedDisk>> list_mounted_disks();

// The processors online now; at least 1.
std::size_t processor_count();

}  // namespace twinsift::platform
