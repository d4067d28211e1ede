// Copying the bytes of one open regular file into a new, empty one while keeping its holes: only
// the data ranges that SEEK_DATA / SEEK_HOLE report are copied, each to the same offset, and the
// target's length is then set to the source's, so holes (a trailing one too) take no storage.
// Where the file system cannot tell data from holes the whole file counts as data. The kernel's
// copy is used where it works and plain reads and writes where it does not. The target's length
// is where reading found the source's end, or else the source's length after the copy.
#pragma once

#include "platform/result.h"

namespace twinsift::platform {

// Both handles are used at explicit offsets; their own file offsets are left alone.
Result<void> copy_contents(int from, int to);

}  // namespace twinsift::platform
