/*
 * Finds the folder for the program's data: the application folder under XDG_DATA_HOME when that
 * holds an absolute path, otherwise under HOME's .local/share, and no folder when neither gives a
 * base.
 */
#include "platform/data_directory.h"

#include "platform/environment.h"

namespace twinsift::platform {
namespace {

constexpr const char* kApplicationFolder = "com.tervolin.twinsift";

std::string joined(std::string folder, const char* name) {
  // Adds a slash only when one is missing, so "/home/u" and "/home/u/" give the same result; both
  // callers pass a non-empty folder, which back() needs.
  if (folder.back() != '/') folder.push_back('/');
  return folder + name;
}

}  // namespace

std::optional<std::string> application_data_directory_from(
    const std::optional<std::string>& xdg_data_home, const std::optional<std::string>& home) {
  // The base-directory convention says to ignore a relative value, as if it were unset.
  if (xdg_data_home && !xdg_data_home->empty() && xdg_data_home->front() == '/') {
    return joined(*xdg_data_home, kApplicationFolder);
  }
  if (!home || home->empty()) return std::nullopt;
  return joined(joined(*home, ".local/share"), kApplicationFolder);
}

std::optional<std::string> application_data_directory() {
  return application_data_directory_from(environment_variable("XDG_DATA_HOME"), home_directory());
}

}  // namespace twinsift::platform
