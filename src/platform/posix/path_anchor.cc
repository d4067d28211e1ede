/*
 * Turns a path into a PathAnchor in one of two ways. The first keeps the path as given, leaving
 * resolution and link following to the system. The second opens the path's folder as an O_PATH
 * descriptor without following any symbolic link, so that only the last name is then used relative
 * to it. The confined open tries openat2 with RESOLVE_NO_SYMLINKS and falls back for good to a
 * walk over components once the kernel answers ENOSYS.
 */
#include "platform/posix/path_anchor.h"

#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "platform/os_error.h"
#include "platform/parent_folder.h"
#include "platform/posix/os_path.h"

namespace twinsift::platform {
namespace {

// Set once the kernel answered that it has no openat2 (before 5.6): the walk is used from then.
std::atomic<bool> openat2_missing{false};

// The last component of `path` without trailing slashes; "." for the root itself.
std::string last_name(std::string_view path) {
  const std::size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return ".";
  const std::size_t slash = path.rfind('/', end);
  const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
  // For example, "a/b/" gives "b" and "name" gives "name".
  return std::string(path.substr(begin, end + 1 - begin));
}

}  // namespace

Error through_symbolic_link_error() {
  return os_error(ELOOP, fmt::format("a folder on the path or the file itself is a symbolic link "
                                     "(os error {})",
                                     ELOOP));
}

Result<PathAnchor> anchor_as_given(std::string_view path) {
  Result<std::string> text = os_path(path);
  if (!text) return text.error();
  std::string folder(parent_folder(*text));
  // An empty descriptor makes dirfd() answer AT_FDCWD, so the whole path is resolved from the
  // working folder.
  return PathAnchor{OwnedFd(), std::move(*text), std::move(folder)};
}

Result<PathAnchor> anchor_without_links(std::string_view path) {
  const Result<std::string> text = os_path(path);
  if (!text) return text.error();
  // An empty path names nothing; it is refused before any folder is opened.
  if (text->empty()) return os_error(ENOENT);
  Result<OwnedFd> folder = open_folder_without_links(std::string(parent_folder(*text)));
  if (!folder) return folder.error();
  // The folder holding the entry is the descriptor itself, hence ".".
  return PathAnchor{std::move(*folder), last_name(*text), "."};
}

Result<OwnedFd> open_folder_without_links(const std::string& path) {
  if (!openat2_missing.load(std::memory_order_relaxed)) {
    struct open_how how {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd >= 0) return OwnedFd(static_cast<int>(fd));
    // Only ENOSYS switches to the walk; ELOOP for a link, or any other error, is returned as it
    // is.
    if (errno != ENOSYS) return last_os_error();
    // Relaxed ordering is enough: a thread that still reads false just tries openat2 once more and
    // gets ENOSYS again.
    openat2_missing.store(true, std::memory_order_relaxed);
  }
  return open_folder_by_components(path);
}

Result<OwnedFd> open_folder_by_components(const std::string& path) {
  // An absolute path is walked from "/", any other from the working folder. For example, "/a/b"
  // opens "/", then "a", then "b".
  OwnedFd current(::open(path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current.valid()) return last_os_error();
  std::size_t begin = 0;
  while (begin < path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(begin, end - begin);
    // After the last component, begin passes the size and the loop ends.
    begin = end + 1;
    // Empty components (from "//") and "." are skipped; ".." is opened like any other name.
    if (name.empty() || name == ".") continue;
    // O_PATH with O_NOFOLLOW opens a link itself instead of failing: its kind tells.
    OwnedFd next(::openat(current.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return last_os_error();
    struct stat info {};
    if (fstat(next.get(), &info) != 0) return last_os_error();
    // A link component fails with ELOOP and any other non-folder with ENOTDIR.
    if (S_ISLNK(info.st_mode)) return os_error(ELOOP);
    if (!S_ISDIR(info.st_mode)) return os_error(ENOTDIR);
    current = std::move(next);
  }
  return current;
}

}  // namespace twinsift::platform
