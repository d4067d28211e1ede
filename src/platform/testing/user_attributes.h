// For tests: giving a file extended attributes of the user namespace, and finding out whether a
// folder's file system keeps them at all (tmpfs does only since Linux 6.6).
#pragma once

#include <string_view>

#include "platform/result.h"

namespace twinsift::platform::testing {

// Sets `name` (with its namespace, e.g. "user.origin") to `value` on the file, following links.
Result<void> set_user_attribute(std::string_view path, std::string_view name,
                                std::string_view value);
Result<void> remove_user_attribute(std::string_view path, std::string_view name);

// Whether a file in `folder` can hold user attributes; tries it on a file of its own there,
// which is gone again when this answers.
bool user_attributes_supported(std::string_view folder);

}  // namespace twinsift::platform::testing
