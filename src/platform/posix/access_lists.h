// A file's access control list in the system's opaque binary form, for FileOperations
// (file_operations.h): empty when the file has none beyond its permission bits, or when its
// file system has no access lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace twinsift::platform {

// Paths as the system takes them (no NUL character); links are followed.
Result<std::vector<std::uint8_t>> read_access_acl(const std::string& path);
// The list of an open file (not an O_PATH descriptor).
Result<std::vector<std::uint8_t>> read_access_acl(int fd);
// Gives an open file the list. An empty list removes the entries beyond the permission bits. A
// list that is not in the system's form (cut, damaged) is refused with EINVAL's error before
// anything changes.
Result<void> write_access_acl(int fd, const std::vector<std::uint8_t>& acl);

}  // namespace twinsift::platform
