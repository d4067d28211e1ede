// For tests: making a file immutable or append-only (chattr +i, +a) and undoing it again. Only
// root may, and only on file systems that keep such flags (ext4, xfs, btrfs; not tmpfs).
#pragma once

#include <string_view>

#include "platform/result.h"

namespace twinsift::platform::testing {

// Sets the flags asked for and clears the others of the two.
Result<void> set_file_flags(std::string_view path, bool immutable, bool append_only);

}  // namespace twinsift::platform::testing
