// The pieces of the Linux disk enumeration that need no system calls of their own: reading the
// kernel's mount table text and finding a block device's whole disk in a sysfs tree. They take
// their input as parameters (text, a sysfs root folder) so they can be checked on sample data.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disks.h"

namespace twinsift::platform::posix {

// One line of /proc/<pid>/mountinfo, escapes decoded.
struct MountInfoEntry {
  std::uint32_t major = 0;  // the mounted file system's device number; major 0 is
  std::uint32_t minor = 0;  // an anonymous device (tmpfs, proc, overlay, btrfs subvolumes)
  std::string root;         // the folder of the file system shown at the mount point ("/" unless
                            // bind-mounted)
  std::string mount_point;
  std::string file_system;  // type, with any subtype: "ext4", "fuse.sshfs"
  std::string source;       // "/dev/sda1", "tmpfs", "server:/export"
  // "ro" among the mount point's own options or its file system's (super block) options. A bind
  // mount can be read-only over a writable file system, and a file system remounted read-only
  // stays so under a bind mount that says "rw"; writing fails in both cases.
  bool read_only = false;
};

// The entries of a mountinfo text in its order. Lines that do not have the mountinfo shape are
// skipped: a kernel that adds fields must not make every disk disappear.
std::vector<MountInfoEntry> parse_mountinfo(std::string_view text);

// Undoes the kernel's octal escapes of mount-table fields ("\040" is a space); other
// backslashes stay as they are.
std::string decode_mount_escapes(std::string_view field);

// Undoes udev's "\xHH" escapes in a /dev/disk/by-label entry name.
std::string decode_label_escapes(std::string_view name);

struct BlockDeviceNumber {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  friend constexpr auto operator<=>(const BlockDeviceNumber&, const BlockDeviceNumber&) = default;
};

// The number of the block device a node path names, or nothing when it names none.
using BlockDeviceLookup = std::function<std::optional<BlockDeviceNumber>(const std::string&)>;

// The block device a mount lives on, or nothing for network, memory and pseudo file systems.
// The source names the device for every disk file system, btrfs included, whose mounts carry
// anonymous device numbers. Some systems show a source without a node ("/dev/root"); then the
// mount's own number counts when it is not anonymous and sysfs knows it as a block device.
std::optional<BlockDeviceNumber> mount_block_device(const MountInfoEntry& entry,
                                                    std::string_view sysfs_root,
                                                    const BlockDeviceLookup& block_device_at);

// The type of file system a block device holds, as the device itself declares it (its
// superblock, read at its node path): "ntfs", "exfat"; nothing when the device cannot be read
// (an ordinary user may not open disks) or holds no file system known to the reader.
using DeviceContentProbe = std::function<std::optional<std::string>(const std::string& node)>;

// The file system type that udev recorded for block device major:minor in its database folder
// `udev_data_root` (normally "/run/udev/data", which every user may read): the value of the line
// "E:ID_FS_TYPE=" in the file "b<major>:<minor>". Nothing where udev recorded none.
std::optional<std::string> udev_file_system_type(std::string_view udev_data_root,
                                                 BlockDeviceNumber device);

// The name of the file system a mount on block device `device` is known by. A FUSE mount
// ("fuseblk", as ntfs-3g and exfat-fuse mount a disk, or "fuse", with or without a subtype)
// names only how it is mounted, not what the disk holds: what the device holds is asked of
// `probe` (given the mount's source as the node), else of udev's database below
// `udev_data_root`; an NTFS disk is then known as "ntfs", the name of the kernel's own driver.
// Anything else keeps the mount table's name, so no other FUSE file system passes for one that
// holds hard links (exFAT, say, which refuses every link).
std::string mounted_file_system_name(const MountInfoEntry& entry, BlockDeviceNumber device,
                                     const DeviceContentProbe& probe,
                                     std::string_view udev_data_root);

struct WholeDiskFacts {
  DiskKind kind = DiskKind::kUnknown;
  bool removable = false;
};

// Kind and removability of the disk holding block device major:minor, read below `sysfs_root`
// (normally "/sys"). For a partition the facts are its parent disk's, since only whole disks
// describe their queue. Anything unreadable gives kUnknown and not removable. A virtual disk
// (virtio-blk "vd*", Xen "xvd*") is kUnknown whatever its rotational flag says.
WholeDiskFacts read_whole_disk_facts(std::string_view sysfs_root, std::uint32_t major,
                                     std::uint32_t minor);

}  // namespace twinsift::platform::posix
