#include "platform/posix/move_by_link.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <string>

#include "platform/os_error.h"

namespace twinsift::platform {
namespace {

int rename_without_replacing(int from_folder, const char* from, int to_folder, const char* to) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
  return renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE);
#else
  constexpr unsigned kRenameNoReplace = 1;
  return static_cast<int>(
      syscall(SYS_renameat2, from_folder, from, to_folder, to, kRenameNoReplace));
#endif
}

}  // namespace

Result<void> move_without_replacing_at(int from_folder, const char* from, int to_folder,
                                       const char* to) {
  if (rename_without_replacing(from_folder, from, to_folder, to) == 0) return {};
  // EINVAL: the file system does not know the flag; ENOSYS: the kernel does not.
  if (errno != EINVAL && errno != ENOSYS) return last_os_error();
  return move_by_link_then_unlink_at(from_folder, from, to_folder, to);
}

Result<void> move_by_link_then_unlink(std::string_view from, std::string_view to) {
  const std::string from_text(from);
  const std::string to_text(to);
  return move_by_link_then_unlink_at(AT_FDCWD, from_text.c_str(), AT_FDCWD, to_text.c_str());
}

Result<void> move_by_link_then_unlink_at(int from_folder, const char* from, int to_folder,
                                         const char* to) {
  if (linkat(from_folder, from, to_folder, to, 0) != 0) return last_os_error();
  if (unlinkat(from_folder, from, 0) != 0) {
    const Error error = last_os_error();
    // Both names lead to the same file now, so dropping the new one undoes the move without
    // touching a byte of it.
    (void)unlinkat(to_folder, to, 0);
    return error;
  }
  return {};
}

}  // namespace twinsift::platform
