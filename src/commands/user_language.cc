/*
 * Builds the page's language tag from the locale environment: get_user_language reads LC_ALL,
 * LC_MESSAGES and LANG, and locale_tag reshapes the first one that is not empty.
 */
#include "commands/user_language.h"

#include <algorithm>

#include "platform/environment.h"

namespace twinsift::commands {
namespace {

constexpr const char* kDefaultTag = "en-US";

}  // namespace

std::string locale_tag(const std::optional<std::string>& lc_all,
                       const std::optional<std::string>& lc_messages,
                       const std::optional<std::string>& lang) {
  std::string locale;
  for (const auto* value : {&lc_all, &lc_messages, &lang}) {
    if (*value && !(*value)->empty()) {
      locale = **value;
      break;
    }
  }
  // Codeset and modifier are not part of the tag.
  locale = locale.substr(0, locale.find_first_of(".@"));
  // Cutting at '.' comes first, so "C.UTF-8" is cut to "C" and falls back to the default, just as
  // an unset environment does.
  if (locale.empty() || locale == "C" || locale == "POSIX") return kDefaultTag;
  std::replace(locale.begin(), locale.end(), '_', '-');
  return locale;
}

std::string get_user_language() {
  return locale_tag(platform::environment_variable("LC_ALL"),
                    platform::environment_variable("LC_MESSAGES"),
                    platform::environment_variable("LANG"));
}

}  // namespace twinsift::commands
