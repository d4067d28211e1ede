// Copying a regular file to a new path for FileOperations::copy_file (file_operations.h): the
// new file gets the content (holes kept), permission bits and modification time of `from`, is
// on disk before its name appears, and never replaces anything at `to`. Where the file system
// has unnamed files the copy has no name until it is complete, so a crash leaves nothing at
// `to`; elsewhere a failed copy removes what it made.
#pragma once

#include <string>

#include "platform/result.h"

namespace twinsift::platform {

// Paths as the system takes them (no NUL character).
Result<void> copy_regular_file(const std::string& from, const std::string& to);

}  // namespace twinsift::platform
