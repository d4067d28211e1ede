// The process environment and the user's folders.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace twinsift::platform {

// The variable's value; empty when it is not set.
std::optional<std::string> environment_variable(std::string_view name);

// Sets the variable for this process and the programs it starts. Meant for start-up, before
// other threads run.
void set_environment_variable(std::string_view name, std::string_view value);

// The user's home folder: HOME when it is set and not empty, else the user database's entry.
std::optional<std::string> home_directory();

}  // namespace twinsift::platform
