#include "platform/testing/file_flags.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <string>

#include "platform/os_error.h"
#include "platform/owned_fd.h"

namespace twinsift::platform::testing {

Result<void> set_file_flags(std::string_view path, bool immutable, bool append_only) {
  // O_PATH descriptors cannot take the ioctl; a read-only open can, also of an immutable file.
  const OwnedFd fd(::open(std::string(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return last_os_error();
  int flags = 0;
  if (ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return last_os_error();
  flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
  if (immutable) flags |= FS_IMMUTABLE_FL;
  if (append_only) flags |= FS_APPEND_FL;
  if (ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) != 0) return last_os_error();
  return {};
}

}  // namespace twinsift::platform::testing
