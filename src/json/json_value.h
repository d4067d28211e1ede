// JsonValue: a parsed JSON text that keeps every object member in the order met, repeated names
// included, so that readers can report duplicates and the first bad member as the sender wrote
// them. Integers keep their sign and full 64-bit range apart from numbers with a fraction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/result.h"

namespace twinsift::json {

struct JsonValue;
struct JsonMember;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::vector<JsonMember>;

struct JsonValue {
  // std::uint64_t holds every non-negative integer, std::int64_t the negative ones; a number with
  // a fraction or an exponent, or an integer beyond both ranges, is a double.
  using Data = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string,
                            JsonArray, JsonObject>;
  Data data;

  friend bool operator==(const JsonValue&, const JsonValue&) = default;
};

// One member of an object, shaped like a std::pair. A std::pair<std::string, JsonValue> would
// need JsonValue complete inside JsonValue's own definition, which clang refuses.
struct JsonMember {
  std::string first;  // the name
  JsonValue second;   // the value

  friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

// Nesting deeper than this is refused, so that neither reading nor destroying a value can
// exhaust the stack on hostile input.
inline constexpr int kJsonMaxDepth = 128;

// Parses one complete JSON text (surrounding white space allowed). The error message says what
// is wrong and where.
Result<JsonValue> parse_json(std::string_view text);

}  // namespace twinsift::json
