#include "commands/usable_path.h"

#include "base/utf8.h"

namespace twinsift::commands {

std::optional<std::string> unusable_path_reason(std::string_view path) {
  if (path.empty()) return "the path is empty";
  if (path.find('\0') != std::string_view::npos) return "the path contains a NUL character";
  if (!base::is_valid_utf8(path)) return "the path is not valid UTF-8";
  return std::nullopt;
}

}  // namespace twinsift::commands
