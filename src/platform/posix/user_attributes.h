// A file's extended attributes of the user namespace ("user.*"), for FileOperations
// (file_operations.h): each name with its value, as the system holds them.
#pragma once

#include <string>

#include "platform/file_operations.h"
#include "platform/result.h"

namespace twinsift::platform {

// The path as the system takes it (no NUL character); links are followed. A file system
// without extended attributes answers none. Attributes of other namespaces (security, system,
// trusted) are not read.
Result<UserAttributes> read_user_attributes(const std::string& path);
// The same of an open file (not an O_PATH descriptor).
Result<UserAttributes> read_user_attributes(int fd);
// Gives an open file each attribute, replacing a value of the same name; stops at the first
// failure. Nothing is asked of the system for none.
Result<void> write_user_attributes(int fd, const UserAttributes& attributes);

}  // namespace twinsift::platform
