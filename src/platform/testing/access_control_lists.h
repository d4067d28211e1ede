// For tests: making and reading a file's POSIX access control lists in their short text form,
// entries separated by commas and ids as numbers, e.g.
// "user::rw-,user:1234:r--,group::r--,mask::r--,other::---".
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace twinsift::platform::testing {

// The access list of a file (following links); also sets the permission bits it implies.
Result<void> set_file_acl_text(std::string_view path, std::string_view text);
Result<std::string> file_acl_text(std::string_view path);

// The default list of a folder, which new files made in it inherit.
Result<void> set_default_acl_text(std::string_view folder, std::string_view text);

}  // namespace twinsift::platform::testing
