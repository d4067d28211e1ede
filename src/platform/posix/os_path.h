// A path text as the system calls take it (NUL-terminated). A text holding a NUL character
// would be cut short there and name another file than the one asked for, so it is refused.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace twinsift::platform {

Result<std::string> os_path(std::string_view path);

}  // namespace twinsift::platform
