#include "platform/sync_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/os_error.h"

namespace twinsift::platform {

Result<void> sync_directory(std::string_view path) {
  const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_os_error();
  Result<void> synced;
  if (fsync(fd) != 0) synced = last_os_error();
  ::close(fd);
  return synced;
}

}  // namespace twinsift::platform
