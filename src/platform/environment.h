// The process environment and the user's folders.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace twinsift::platform {

// The variable's value; empty when it is not set.
std::optional<std::string> environment_variable(std::string_view name);

// The user's home folder: HOME when it is set and not empty, else the user database's entry.
std::optional<std::string> home_directory();

}  // namespace twinsift::platform
