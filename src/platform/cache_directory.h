// The user's folder for data that programs may rebuild at any time (caches).
#pragma once

#include <optional>
#include <string>

namespace twinsift::platform {

// $XDG_CACHE_HOME when it holds an absolute path, else ".cache" in the home folder; nothing when
// neither can be found.
std::optional<std::string> user_cache_directory();

// The same rule on given values of XDG_CACHE_HOME and of the home folder.
std::optional<std::string> user_cache_directory_from(
    const std::optional<std::string>& xdg_cache_home, const std::optional<std::string>& home);

}  // namespace twinsift::platform
