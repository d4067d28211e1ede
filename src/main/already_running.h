// What a start tells the user when the program already runs on the same data folder: in German
// for any German locale, in English for every other, as the page chooses its language.
#pragma once

#include <string>
#include <string_view>

namespace twinsift::main {

// `locale_tag` as the user's language is told to the page ("de-DE", "en-US").
std::string already_running_text(std::string_view locale_tag);

}  // namespace twinsift::main
