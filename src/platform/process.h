// Facts about the running process.
#pragma once

#include <cstdint>
#include <string>

#include "platform/result.h"

namespace twinsift::platform {

// The file name (last component, extension included) of the running executable, as the
// system's bytes.
Result<std::string> executable_file_name();

// The system's number of the running process.
int process_id();

// The user the process acts as (its effective user id); 0 is the system's administrator (root).
std::uint32_t effective_user_id();

}  // namespace twinsift::platform
