/*
 * Gives the folder part of a path as a view into it, ignoring trailing slashes.
 */
#include "platform/parent_folder.h"

namespace twinsift::platform {

std::string_view parent_folder(std::string_view path) {
  const std::size_t name_end = path.find_last_not_of('/');
  if (name_end == std::string_view::npos) return path.empty() ? "." : "/";
  const std::size_t slash = path.rfind('/', name_end);
  if (slash == std::string_view::npos) return ".";
  const std::size_t folder_end = path.find_last_not_of('/', slash);
  if (folder_end == std::string_view::npos) return "/";
  // For example, "a/b//c/" gives "a/b", "/x" gives "/", "x" gives "." and "" gives ".".
  return path.substr(0, folder_end + 1);
}

}  // namespace twinsift::platform
