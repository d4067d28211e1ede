// Text in double quotes with backslash escapes, the way messages and log lines show a text value:
// \" \\ \n \r \t \0, other control characters as \u{hex}; everything else as it is.
#pragma once

#include <string>
#include <string_view>

namespace twinsift::commands {

std::string quoted_text(std::string_view text);

}  // namespace twinsift::commands
