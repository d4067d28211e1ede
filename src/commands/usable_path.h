// Whether a path text received from the page can be acted on exactly as it was sent. The
// system's calls would cut a text at a NUL character and act on another path than the one
// reported, and a text that is not valid UTF-8 did not come from the page unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace twinsift::commands {

// Why `path` cannot be used, or nothing when it can.
std::optional<std::string> unusable_path_reason(std::string_view path);

}  // namespace twinsift::commands
