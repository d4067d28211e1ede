// The text rules of a path style: splitting a path text into component names, and joining names
// back into a text. Pure functions; ScanPath builds on them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/paths/path_style.h"

namespace twinsift::scanner {

// The component texts of `text`, first first. Never empty: an empty text gives ".". A root
// component is given as the style's root name ("\" or "/") whatever separator the text used.
// The views point into `text` or at static storage.
std::vector<std::string_view> split_path_text(std::string_view text, PathStyle style);

// The text of the names, joined by the style's rules. `reserve` is a size hint.
std::string join_path_names(std::span<const std::string_view> names, PathStyle style,
                            std::size_t reserve = 0);

// The stored name of a root component.
std::string_view root_name(PathStyle style);

}  // namespace twinsift::scanner
