/*
 * Decodes the UTF-8 into ICU's string, lowers it under the root locale so no language's rules
 * apply, and encodes it back.
 */
#include "base/text_case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace twinsift::base {

std::string to_lower(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace twinsift::base
