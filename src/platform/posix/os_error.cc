#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace twinsift::platform {

Error os_error(int code) {
  char buffer[256];
  // GNU strerror_r: returns the text, which may or may not live in `buffer`.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return Error{code, fmt::format("{} (os error {})", text, code)};
}

Error last_os_error() { return os_error(errno); }

}  // namespace twinsift::platform
