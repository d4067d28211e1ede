#include "platform/posix/move_by_link.h"

#include <unistd.h>

#include <string>

#include "platform/os_error.h"

namespace twinsift::platform {

Result<void> move_by_link_then_unlink(std::string_view from, std::string_view to) {
  const std::string from_text(from);
  const std::string to_text(to);
  if (link(from_text.c_str(), to_text.c_str()) != 0) return last_os_error();
  if (unlink(from_text.c_str()) != 0) {
    const Error error = last_os_error();
    // Both names lead to the same file now, so dropping the new one undoes the move without
    // touching a byte of it.
    (void)unlink(to_text.c_str());
    return error;
  }
  return {};
}

}  // namespace twinsift::platform
