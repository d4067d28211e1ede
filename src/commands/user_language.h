// The user's language as a locale tag for the page ("de-DE"), "en-US" when the system names none.
#pragma once

#include <optional>
#include <string>

namespace twinsift::commands {

std::string get_user_language();

// The rule on the locale variables, in their order of precedence: the first that is set and not
// empty decides; its language and territory become the tag ("de_DE.UTF-8@euro" gives "de-DE");
// "C", "POSIX" or none give "en-US".
std::string locale_tag(const std::optional<std::string>& lc_all,
                       const std::optional<std::string>& lc_messages,
                       const std::optional<std::string>& lang);

}  // namespace twinsift::commands
