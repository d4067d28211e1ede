// Letter case of Unicode text, by the full mappings (a character may map to several).
#pragma once

#include <string>
#include <string_view>

namespace twinsift::base {

// The full lower-case mapping, independent of any locale: "JPG" gives "jpg", "İ" gives "i̇".
// `text` must be valid UTF-8.
std::string to_lower(std::string_view text);

}  // namespace twinsift::base
