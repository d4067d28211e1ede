#include "plugins/store/store_path.h"

#include <fmt/format.h>

namespace twinsift::plugins::store {
namespace {

Error refused(std::string_view name, std::string_view why) {
  return plain_error(fmt::format("invalid store path `{}`: {}", name, why));
}

}  // namespace

Result<std::string> store_file_path(std::string_view folder, std::string_view name) {
  // Checked first: the rest of the name after a NUL would never reach the system.
  if (name.find('\0') != std::string_view::npos) {
    return refused(name, "it holds a NUL character");
  }
  if (name.empty()) return refused(name, "it is empty");
  if (name.front() == '/') {
    return refused(name, "it is absolute; a store is named by a file name in the data folder");
  }
  if (name == ".") return refused(name, "it names the data folder itself");
  if (name == ".." || name.starts_with("../") || name.ends_with("/..") ||
      name.find("/../") != std::string_view::npos) {
    return refused(name, "it leads out of the data folder");
  }
  if (name.find('/') != std::string_view::npos) {
    return refused(name, "it names a sub-folder; a store is named by a plain file name");
  }
  return fmt::format("{}/{}", folder, name);
}

}  // namespace twinsift::plugins::store
