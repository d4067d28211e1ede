/*
 * Wraps the xattr calls for tests, and checks whether a folder supports user attributes by setting
 * one on a temporary file of its own.
 */
#include "platform/testing/user_attributes.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "platform/os_error.h"

namespace twinsift::platform::testing {

Result<void> set_user_attribute(std::string_view path, std::string_view name,
                                std::string_view value) {
  // Flags 0: the attribute is created when missing and replaced when present.
  if (::setxattr(std::string(path).c_str(), std::string(name).c_str(), value.data(), value.size(),
                 0) != 0) {
    return last_os_error();
  }
  return {};
}

Result<void> remove_user_attribute(std::string_view path, std::string_view name) {
  if (::removexattr(std::string(path).c_str(), std::string(name).c_str()) != 0) {
    return last_os_error();
  }
  return {};
}

bool user_attributes_supported(std::string_view folder) {
  std::string probe = std::string(folder) + "/.user-attribute-probe-XXXXXX";
  // mkstemp fills in the XXXXXX with a unique suffix in place and creates the file, so no existing
  // file is touched.
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return false;
  // Any failure, whatever its errno, counts as unsupported.
  const bool supported = ::fsetxattr(fd, "user.probe", "1", 1, 0) == 0;
  ::close(fd);
  ::unlink(probe.c_str());
  return supported;
}

}  // namespace twinsift::platform::testing
