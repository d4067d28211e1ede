/*
 * Tells whether a path lies in a system folder the scan never enters. The folder patterns, each
 * prefixed by the quoted root, are joined into one regular expression that must match the whole
 * path. check tests the path as sent and then where it leads. To find where a path leads,
 * final_path_of resolves the deepest folder above it that exists and adds the missing names back
 * on. The native set is built once and shared.
 */
#include "commands/system_folders.h"

#include <fmt/format.h>
#include <re2/re2.h>

namespace twinsift::commands {
namespace {

const char* const kWindowsSystemFolders[] = {
    R"([a-zA-Z]:\\[wW]indows\\.*)", R"([a-zA-Z]:\\ProgramData\\Microsoft\\Windows Defender\\.*)",
    R"([a-zA-Z]:\\pagefile\.sys$)", R"([a-zA-Z]:\\(?:\$Recycle\.Bin|\$RECYCLE\.BIN).*)",
    R"([a-zA-Z]:\\Recovery\\.*)",
};

// Kernel and device trees, the installed system, and swap files: never the user's data, and
// the system's own hard links must stay as they are.
const char* const kPosixSystemFolders[] = {
    "/proc/.*", "/sys/.*",  "/dev/.*",     "/run/.*",       "/boot/.*",       "/usr/.*",
    "/etc/.*",  "/snap/.*", "/var/lib/.*", R"(/swapfile$)", R"(/swap\.img$)",
};

}  // namespace

std::vector<std::string> system_folder_patterns(scanner::PathStyle style) {
  if (style == scanner::PathStyle::kWindows) {
    return {std::begin(kWindowsSystemFolders), std::end(kWindowsSystemFolders)};
  }
  return {std::begin(kPosixSystemFolders), std::end(kPosixSystemFolders)};
}

struct SystemFolders::Patterns {
  explicit Patterns(const std::string& alternatives) : any(alternatives) {}
  RE2 any;  // every pattern, as one alternative each, matched against the whole text
};

SystemFolders::SystemFolders(std::string_view root) {
  std::string alternatives;
  // Quoting makes every character of the root match as itself; the patterns that follow begin with
  // "/" or a drive letter.
  const std::string anchor = RE2::QuoteMeta(root);
  for (const std::string& pattern : system_folder_patterns()) {
    if (!alternatives.empty()) alternatives += '|';
    alternatives += fmt::format("(?:{}{})", anchor, pattern);
  }
  patterns_ = std::make_unique<Patterns>(alternatives);
}

SystemFolders::~SystemFolders() = default;
SystemFolders::SystemFolders(SystemFolders&&) noexcept = default;
SystemFolders& SystemFolders::operator=(SystemFolders&&) noexcept = default;

bool SystemFolders::contain(std::string_view path) const {
  // The folder itself too, which its pattern reaches only with something below it.
  return RE2::FullMatch(path, patterns_->any) ||
         RE2::FullMatch(fmt::format("{}/", path), patterns_->any);
}

Result<void> SystemFolders::check(const std::string& path, const std::string& resolved) const {
  if (contain(path)) {
    return plain_error(fmt::format(
        "File: [{}] lies in a system folder the scan never enters; it is left as it is", path));
  }
  if (contain(resolved)) {
    return plain_error(fmt::format(
        "File: [{}] leads to [{}], in a system folder the scan never enters; it is left as it is",
        path, resolved));
  }
  return {};
}

Result<void> SystemFolders::check(const std::string& path, platform::FileOperations& files) const {
  // A path already inside needs no resolving; checking it against itself gives the first message.
  if (contain(path)) return check(path, path);
  const Result<std::string> resolved = final_path_of(path, files);
  // When resolving fails for a reason other than a missing part, only the path as sent has been
  // checked.
  if (!resolved) return {};
  return check(path, *resolved);
}

const SystemFolders& native_system_folders() {
  // Built on first use; the language makes that first construction happen once even when threads
  // call at the same time.
  static const SystemFolders folders;
  return folders;
}

Result<std::string> final_path_of(std::string_view path, platform::FileOperations& files) {
  Result<std::string> resolved = files.resolve(path);
  if (resolved || resolved.error().kind() != ErrorKind::kNotFound) return resolved;
  const std::size_t slash = path.find_last_of('/');
  // A name with no slash has no folder above it to fall back on, so the not-found error stands.
  if (slash == std::string_view::npos) return resolved;
  const std::string_view name = path.substr(slash + 1);
  // For "/a" the folder is "/", not an empty text.
  const std::string_view folder = slash == 0 ? std::string_view("/") : path.substr(0, slash);
  Result<std::string> above = final_path_of(folder, files);
  if (!above) return above;
  // A path ending in "/", such as "/a/b/", resolves to what its folder "/a/b" resolves to.
  if (name.empty()) return above;
  // If the existing folder "/data" resolves to "/mnt/d", the missing path "/data/new/f.bin" gives
  // "/mnt/d/new/f.bin". No slash is added after "/" itself.
  return fmt::format("{}{}{}", *above, above->ends_with('/') ? "" : "/", name);
}

}  // namespace twinsift::commands
