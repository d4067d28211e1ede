// For tests: file-system objects the standard library cannot make.
#pragma once

#include <string_view>

#include "platform/result.h"

namespace twinsift::platform::testing {

Result<void> make_fifo(std::string_view path);

}  // namespace twinsift::platform::testing
