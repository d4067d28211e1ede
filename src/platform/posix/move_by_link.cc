#include "platform/posix/move_by_link.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/os_error.h"

namespace twinsift::platform {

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
