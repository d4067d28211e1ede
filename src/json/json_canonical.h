// The canonical text of a JSON text, without building a tree: exactly what
// json_value_text(parse_json(text)) gives (compact, strings escaped and numbers written the way
// json_value_text writes them, members in their order, repeated names kept), or the same error.
// A text that already is canonical comes back as it was given, unchanged and uncopied, so that
// checking a stored value costs one pass over its bytes. Anything the single pass does not
// decide itself (a number beyond 64 bits, a lone surrogate, a bad byte) is handed to the tree,
// whose answer is the rule.
//
// The helpers below walk texts that are already canonical (and so valid): they split an object
// into members and an array into elements without decoding the values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace twinsift::json {

// `changed`, when given, tells whether the answer differs from the text.
Result<std::string> canonical_json(std::string text, bool* changed = nullptr);

// One member of a canonical object: its name as a JSON string token (quotes included) and its
// value's text.
struct CanonicalMember {
  std::string_view name;
  std::string_view value;
};

// The members of a canonical object's text, in their order; empty for any other value.
std::vector<CanonicalMember> canonical_members(std::string_view object);
// The elements of a canonical array's text, in their order; empty for any other value.
std::vector<std::string_view> canonical_elements(std::string_view array);

}  // namespace twinsift::json
