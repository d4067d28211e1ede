// Whether two regular files hold the same bytes, for FileOperations::same_content
// (file_operations.h): both are read to the end or to the first difference; a file that changes
// length while it is read differs. Anything but a regular file is refused without waiting.
#pragma once

#include <string>

#include "platform/file_reader.h"
#include "platform/result.h"

namespace twinsift::platform {

// Both files opened for reading.
Result<bool> same_file_content(const FileReader& first, const FileReader& second);

}  // namespace twinsift::platform
