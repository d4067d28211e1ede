#include "platform/posix/os_path.h"

#include <cerrno>

namespace twinsift::platform {

Result<std::string> os_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return Error{EINVAL, "the path contains a NUL character"};
  }
  return std::string(path);
}

}  // namespace twinsift::platform
