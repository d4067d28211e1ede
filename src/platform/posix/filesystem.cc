#include "platform/filesystem.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/os_error.h"

namespace twinsift::platform {

Result<std::string> current_directory() {
  std::vector<char> buffer(PATH_MAX);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return last_os_error();
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

Result<std::string> canonical_path(std::string_view path) {
  const std::string text(path);
  std::unique_ptr<char, decltype(&free)> resolved(realpath(text.c_str(), nullptr), &free);
  if (!resolved) return last_os_error();
  return std::string(resolved.get());
}

}  // namespace twinsift::platform
