#include "plugins/store/store_path.h"

#include <fmt/format.h>

#include <array>

namespace twinsift::plugins::store {
namespace {

constexpr std::string_view kStoreEnding = ".dat";

// What the program itself keeps in the data folder beside the page's stores. None of them ends
// in ".dat" today; naming them here keeps a store from ever reaching them should one come to.
constexpr std::array<std::string_view, 3> kProgramsOwnNames{"journal", "logs", "instance.lock"};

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
  for (const std::string_view own : kProgramsOwnNames) {
    if (name == own) return refused(name, "it is one of the program's own files or folders");
  }
  if (!name.ends_with(kStoreEnding) || name.size() == kStoreEnding.size()) {
    return refused(name, fmt::format("a store's name is a file name ending in `{}`", kStoreEnding));
  }
  return fmt::format("{}/{}", folder, name);
}

}  // namespace twinsift::plugins::store
