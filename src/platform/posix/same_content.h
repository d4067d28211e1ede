// Whether two regular files hold the same bytes, for FileOperations::same_content
// (file_operations.h): both are read to the end or to the first difference; a file that changes
// length while it is read differs. Anything but a regular file is refused without waiting.
#pragma once

#include <string>

#include "platform/result.h"

namespace twinsift::platform {

// Paths as the system takes them (no NUL character).
Result<bool> same_file_content(const std::string& a, const std::string& b);

}  // namespace twinsift::platform
