// The program's own folder for data it keeps for the user (such as the journals of running
// commands), below the user's data folder.
#pragma once

#include <optional>
#include <string>

namespace twinsift::platform {

// "com.tervolin.twinsift" in $XDG_DATA_HOME when that holds an absolute path, else in
// ".local/share" in the home folder; nothing when neither can be found.
std::optional<std::string> application_data_directory();

// The same rule on given values of XDG_DATA_HOME and of the home folder.
std::optional<std::string> application_data_directory_from(
    const std::optional<std::string>& xdg_data_home, const std::optional<std::string>& home);

}  // namespace twinsift::platform
