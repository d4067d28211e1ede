/*
 * Writes a whole buffer to a descriptor, retrying after EINTR and continuing after partial writes.
 */
#include "platform/posix/write_all.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/os_error.h"

namespace twinsift::platform {

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    // For example, 100 bytes written as 60 then 40 take two rounds, the second starting at byte
    // 60.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace twinsift::platform
