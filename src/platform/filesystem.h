// File-system facilities: the process's current directory and the canonical form of a path.
// Paths are the system's own path texts (bytes, not necessarily valid UTF-8).
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace twinsift::platform {

Result<std::string> current_directory();

// The absolute path with every link, "." and ".." resolved; fails when the path does not exist
// or cannot be reached.
Result<std::string> canonical_path(std::string_view path);

}  // namespace twinsift::platform
