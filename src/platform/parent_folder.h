// The folder that holds an entry, read from the path's text alone (nothing on disk is looked
// at), the way the system resolves the path: slashes at the end belong to no name, a bare name
// is in the current folder, and the root holds itself.
//   "a/b" -> "a"   "a/b/" -> "a"   "/a" -> "/"   "/" -> "/"   "a" -> "."   "" -> "."
#pragma once

#include <string_view>

namespace twinsift::platform {

// A part of `path`, or "." or "/".
std::string_view parent_folder(std::string_view path);

}  // namespace twinsift::platform
