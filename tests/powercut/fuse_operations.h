// The FUSE low-level operations of the power-cut file system, over a Recorder passed as the
// session's user data. FUSE node ids are the state's own inode numbers (the root is 1), so
// st_ino is stable across a replay while each mount gets a new device number from the kernel.
// Nothing is cached by the kernel (timeouts 0, no writeback cache, O_TRUNC as a separate
// setattr), so every change reaches the log in the order the program made it. File locks and
// leases are left to the kernel.
#pragma once

#define FUSE_USE_VERSION 34
#include <fuse_lowlevel.h>

namespace powercut {

const fuse_lowlevel_ops& fuse_operations();

}  // namespace powercut
