// Writes all of `bytes` to a descriptor, going on after short writes and interruptions, for the
// POSIX implementation. Fails with the system's error of the first write that fails.
#pragma once

#include <string_view>

#include "platform/result.h"

namespace twinsift::platform {

Result<void> write_all(int fd, std::string_view bytes);

}  // namespace twinsift::platform
