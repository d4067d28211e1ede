// The compact JSON text of a JsonValue, the inverse of parse_json: object members come out in
// their order, repeated names included; integers exactly over their whole 64-bit range; doubles
// in the shortest form that reads back as the same double, with ".0" where it has no fraction so
// that it stays a double. Strings are escaped as JSON needs; bytes that are not UTF-8 (parse_json
// never yields them) become U+FFFD. A double that is not finite has no JSON form and becomes
// null.
#pragma once

#include <string>

#include "json/json_value.h"

namespace twinsift::json {

std::string json_value_text(const JsonValue& value);

}  // namespace twinsift::json
