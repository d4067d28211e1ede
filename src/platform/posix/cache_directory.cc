#include "platform/cache_directory.h"

#include "platform/environment.h"

namespace twinsift::platform {

std::optional<std::string> user_cache_directory_from(
    const std::optional<std::string>& xdg_cache_home, const std::optional<std::string>& home) {
  // The base-directory convention says to ignore a relative value, as if it were unset.
  if (xdg_cache_home && !xdg_cache_home->empty() && xdg_cache_home->front() == '/') {
    return xdg_cache_home;
  }
  if (!home || home->empty()) return std::nullopt;
  std::string folder = *home;
  if (folder.back() != '/') folder.push_back('/');
  return folder + ".cache";
}

std::optional<std::string> user_cache_directory() {
  return user_cache_directory_from(environment_variable("XDG_CACHE_HOME"), home_directory());
}

}  // namespace twinsift::platform
