#include "commands/backup_name.h"

namespace twinsift::commands {

std::string backup_name(std::string_view path, scanner::PathStyle style) {
  const std::string_view separators = style == scanner::PathStyle::kWindows ? "\\/" : "/";
  const std::size_t name_start = [&] {
    const std::size_t last = path.find_last_of(separators);
    return last == std::string_view::npos ? 0 : last + 1;
  }();
  const std::string_view name = path.substr(name_start);
  // The stem: the name without its last dot and what follows, unless that dot starts the name.
  const std::size_t dot = name.rfind('.');
  const std::string_view stem =
      dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
  std::string backup(path.substr(0, name_start));
  backup += stem;
  backup += "..tmp-dedupe";
  return backup;
}

}  // namespace twinsift::commands
