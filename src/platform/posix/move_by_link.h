// Moving a file without ever replacing what is at the target, for file systems that refuse the
// kernel's "no replace" rename flag: a second name is made at `to` (which fails when `to` exists,
// whatever it is), then the name `from` is removed. Any failure leaves both paths as they were.
// Directories cannot be moved this way (the system refuses to link them).
#pragma once

#include <string_view>

#include "platform/result.h"

namespace twinsift::platform {

Result<void> move_by_link_then_unlink(std::string_view from, std::string_view to);
// The same with each name relative to a folder (AT_FDCWD: the working folder).
Result<void> move_by_link_then_unlink_at(int from_folder, const char* from, int to_folder,
                                         const char* to);

// Moves `from` to `to`, failing when `to` exists: atomically (renameat2 with RENAME_NOREPLACE)
// where the file system knows the flag, else by the link and unlink above.
Result<void> move_without_replacing_at(int from_folder, const char* from, int to_folder,
                                       const char* to);

}  // namespace twinsift::platform
