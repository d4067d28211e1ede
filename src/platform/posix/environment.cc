/*
 * Reads and sets environment variables, and finds the home directory: HOME when set and non-empty,
 * otherwise the password entry of the real user.
 */
#include "platform/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace twinsift::platform {

std::optional<std::string> environment_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void set_environment_variable(std::string_view name, std::string_view value) {
  // The final 1 overwrites any existing value.
  setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

std::optional<std::string> home_directory() {
  if (auto home = environment_variable("HOME"); home && !home->empty()) return home;
  // The buffer holds the entry's strings; an entry needing more makes getpwuid_r fail, which
  // yields no home.
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

}  // namespace twinsift::platform
