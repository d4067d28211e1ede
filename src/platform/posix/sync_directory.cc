/*
 * Flushes a folder's own entries to disk, so that names created, renamed or removed in it persist
 * after a crash.
 */
#include "platform/sync_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/os_error.h"
#include "platform/owned_fd.h"

namespace twinsift::platform {

Result<void> sync_directory(std::string_view path) {
  // The descriptor is closed when folder leaves scope.
  const OwnedFd folder(::open(std::string(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return last_os_error();
  if (fsync(folder.get()) != 0) return last_os_error();
  return {};
}

}  // namespace twinsift::platform
