// The body of the `list_drives` command: the drives the page offers for a scan. A drive is a
// mounted disk file system on which a copy can be replaced by a hard link; network, optical,
// memory and pseudo file systems never are. Drives come in mount-table order, each with its free
// and total bytes (null when the system cannot say). Nothing is kept between calls.
//
// A drive mounted read-only is listed all the same, its Access saying so (readable only, where
// others are read/write): the page shows it and why it cannot be chosen, rather than leaving the
// user to wonder where it went. It can still be scanned by its path.
//
// A file system mounted at several places (bind mounts) gives one drive per mount point: the
// system refuses a hard link between two mount points even of one file system, so each is a place
// of its own to deduplicate.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/drive_record.h"
#include "platform/disks.h"
#include "platform/file_system_space.h"
#include "platform/result.h"

namespace twinsift::commands {

// Answered when the disks cannot be enumerated; the placeholder is the system's error text.
inline constexpr std::string_view kDriveQueryFailedMessage =
    "Could not query Win32_LogicalDisk: {}";

// The kernel's names of the local file systems that support hard links, matched exactly. An NTFS
// disk mounted through ntfs-3g ("fuseblk") comes named "ntfs" from the platform.
inline constexpr std::string_view kHardLinkFileSystems[] = {
    "ext2",     "ext3",   "ext4",     "xfs", "btrfs", "f2fs", "jfs",
    "reiserfs", "nilfs2", "bcachefs", "zfs", "ntfs3", "ntfs",
};

using SpaceLookup = std::function<Result<platform::SpaceInfo>(std::string_view path)>;

// The drives of this machine, or the message that says why the disks could not be listed.
Result<std::vector<Win32LogicalDisk>> list_drives();

// The same from a given enumeration: one record per mounted disk whose mount point is not known
// to be something other than a folder, its space asked of `space_of`, then the filter below.
Result<std::vector<Win32LogicalDisk>> list_drives(
    const Result<std::vector<platform::MountedDisk>>& mounted, const SpaceLookup& space_of);

// Leaves, in their order, the records that can be offered: none without a root folder, on the
// network or on a compact disc, and only those on a file system of kHardLinkFileSystems.
void keep_offered_drives(std::vector<Win32LogicalDisk>& drives);

}  // namespace twinsift::commands
