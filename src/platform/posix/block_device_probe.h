// Asks a block device which file system it holds, from the device's own superblock (libblkid),
// as `blkid` does. Reading a disk needs the right to open its node, which on a desktop only root
// and the disk group have: for anyone else this answers nothing, and the caller asks udev's
// database instead.
#pragma once

#include <optional>
#include <string>

namespace twinsift::platform::posix {

// The type the device at `node` declares ("ntfs", "exfat", "ext4"), or nothing when the node
// cannot be opened or holds no file system libblkid knows (or several, which it will not choose
// between).
std::optional<std::string> probe_file_system_type(const std::string& node);

}  // namespace twinsift::platform::posix
