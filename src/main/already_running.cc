/*
 * Chooses the already-running notice: German when the tag is exactly "de" or starts with "de-" (so
 * "de-AT", but not "deu"), and English otherwise.
 */
#include "main/already_running.h"

namespace twinsift::main {

std::string already_running_text(std::string_view locale_tag) {
  const bool german = locale_tag == "de" || locale_tag.starts_with("de-");
  return german ? "Tervolin Twinsift läuft bereits." : "Tervolin Twinsift is already running.";
}

}  // namespace twinsift::main
