/*
 * Refuses a path text holding a NUL character with EINVAL; any other text is copied unchanged.
 */
#include "platform/posix/os_path.h"

#include <cerrno>

#include "platform/os_error.h"

namespace twinsift::platform {

Result<std::string> os_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return os_error(EINVAL, "the path contains a NUL character");
  }
  return std::string(path);
}

}  // namespace twinsift::platform
