// Facts about the running process.
#pragma once

#include <string>

#include "platform/result.h"

namespace twinsift::platform {

// The file name (last component, extension included) of the running executable, as the
// system's bytes.
Result<std::string> executable_file_name();

// The system's number of the running process.
int process_id();

}  // namespace twinsift::platform
