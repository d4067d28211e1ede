/*
 * Refuses a path text that is empty, holds a NUL character or is not valid UTF-8, testing in that
 * order so that the first broken rule names the error.
 */
#include "commands/usable_path.h"

#include "base/utf8.h"

namespace twinsift::commands {

Result<void> check_usable_path(std::string_view path) {
  if (path.empty()) return plain_error("the path is empty");
  if (path.find('\0') != std::string_view::npos) {
    return plain_error("the path contains a NUL character");
  }
  if (!base::is_valid_utf8(path)) return plain_error("the path is not valid UTF-8");
  return {};
}

}  // namespace twinsift::commands
