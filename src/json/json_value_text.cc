/*
 * Writes a JsonValue as compact JSON text by recursion. append visits the held alternative and
 * writes null, booleans and integers itself. It hands doubles, strings and member names to
 * nlohmann so that escaping and number form follow nlohmann's writer. It writes brackets, braces,
 * commas and colons itself with no white space, which keeps members in order with repeated names
 * included.
 */
#include "json/json_value_text.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <variant>

namespace twinsift::json {
namespace {

// nlohmann writes strings and doubles as JSON wants them; the structure is written here so that
// member order and repeated names survive, which nlohmann's own objects would not keep.
void dump_scalar(const nlohmann::json& scalar, std::string& out) {
  // An indent of -1 means compact output. The replace handler turns bytes that are not UTF-8 into
  // U+FFFD instead of throwing.
  out += scalar.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append(const JsonValue& value, std::string& out) {
  std::visit(
      [&](const auto& data) {
        using T = std::decay_t<decltype(data)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += data ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int64_t>) {
          // fmt writes the integer exactly, e.g. 18446744073709551615 keeps all 20 digits.
          fmt::format_to(std::back_inserter(out), "{}", data);
        } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, std::string>) {
          dump_scalar(nlohmann::json(data), out);
        } else if constexpr (std::is_same_v<T, JsonArray>) {
          out += '[';
          for (std::size_t i = 0; i < data.size(); ++i) {
            // A comma goes before every element except the first, so there is never a trailing
            // comma.
            if (i > 0) out += ',';
            append(data[i], out);
          }
          out += ']';
        } else {
          static_assert(std::is_same_v<T, JsonObject>);
          out += '{';
          for (std::size_t i = 0; i < data.size(); ++i) {
            if (i > 0) out += ',';
            // The name passes through nlohmann as a JSON string, so it gets the same quotes and
            // escaping as string values.
            dump_scalar(nlohmann::json(data[i].first), out);
            out += ':';
            append(data[i].second, out);
          }
          out += '}';
        }
      },
      value.data);
}

}  // namespace

std::string json_value_text(const JsonValue& value) {
  std::string out;
  append(value, out);
  return out;
}

}  // namespace twinsift::json
