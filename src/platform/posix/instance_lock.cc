#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/os_error.h"

namespace twinsift::platform {

Result<std::optional<InstanceLock>> InstanceLock::try_take(std::string_view path) {
  std::string text(path);
  // O_CLOEXEC: the web view's helper processes must not carry the lock past the program's end.
  OwnedFd opened(
      ::open(text.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!opened.valid()) return last_os_error();
  struct stat info {};
  if (fstat(opened.get(), &info) != 0) return last_os_error();
  if (!S_ISREG(info.st_mode)) return plain_error("Not a regular file");
  for (;;) {
    if (flock(opened.get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    // EWOULDBLOCK only when another open file holds the lock.
    if (errno == EWOULDBLOCK) return std::optional<InstanceLock>();
    return last_os_error();
  }
  return std::optional<InstanceLock>(InstanceLock(std::move(opened), std::move(text)));
}

}  // namespace twinsift::platform
