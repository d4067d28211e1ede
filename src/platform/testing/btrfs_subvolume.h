// For tests: a btrfs subvolume, a tree of its own inside a btrfs file system. Its files carry a
// device number of their own, though they lie on the same mount, and the system refuses a hard
// link between two subvolumes as between two drives.
#pragma once

#include <string>

#include "platform/result.h"

namespace twinsift::platform::testing {

// Makes the subvolume `path` (its parent folder must exist on a btrfs drive, the name must not).
Result<void> create_btrfs_subvolume(const std::string& path);

}  // namespace twinsift::platform::testing
