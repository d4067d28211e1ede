// How the file operations (file_operations.h) reach the entry a path names: a folder and the
// entry's name in it. The native operations take the path as it is (the folder is the working
// folder, the name the whole path, so the system follows links as it resolves it); the confined
// ones open the folder themselves without following a symbolic link anywhere on the way, and
// then act on the last name relative to that folder, so a folder swapped for a link meanwhile is
// never followed.
#pragma once

#include <fcntl.h>

#include <string>
#include <string_view>

#include "platform/owned_fd.h"
#include "platform/result.h"

namespace twinsift::platform {

struct PathAnchor {
  OwnedFd folder;           // empty: names are taken relative to the working folder
  std::string name;         // the entry, relative to `folder`
  std::string folder_name;  // the folder that holds the entry, relative to `folder`

  int dirfd() const { return folder.valid() ? folder.get() : AT_FDCWD; }
};

// The path as the system resolves it, links followed (no NUL character allowed).
Result<PathAnchor> anchor_as_given(std::string_view path);
// The folder of the path opened with no symbolic link in any of its components; the last name
// apart, to be checked by the caller (it may be a link).
Result<PathAnchor> anchor_without_links(std::string_view path);

// Opens the folder `path` (O_PATH) refusing a symbolic link in any component with ELOOP: one
// openat2 with RESOLVE_NO_SYMLINKS, or, on a kernel without it, the walk below.
Result<OwnedFd> open_folder_without_links(const std::string& path);
// The same, one component at a time, each opened without following a link.
Result<OwnedFd> open_folder_by_components(const std::string& path);

// The error of a path refused for a symbolic link on it.
Error through_symbolic_link_error();

}  // namespace twinsift::platform
