#include "platform/create_directories.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/os_error.h"

namespace twinsift::platform {
namespace {

// mkdir of one folder whose parent exists; another process making it meanwhile is success.
Result<void> make_one(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return {};
  const int error = errno;
  struct stat info {};
  if (error == EEXIST) {
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return os_error(ENOTDIR);
  }
  return os_error(error);
}

}  // namespace

Result<void> create_directories(std::string_view path) {
  const std::string text(path);
  if (text.empty()) return os_error(ENOENT);
  struct stat info {};
  if (stat(text.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return os_error(ENOTDIR);
  }
  // Make each leading folder in turn; those that exist answer EEXIST and are passed over.
  for (std::size_t slash = text.find('/', 1); slash != std::string::npos;
       slash = text.find('/', slash + 1)) {
    if (text[slash - 1] == '/') continue;
    if (Result<void> made = make_one(text.substr(0, slash)); !made) return made;
  }
  if (text.back() == '/') return {};
  return make_one(text);
}

}  // namespace twinsift::platform
