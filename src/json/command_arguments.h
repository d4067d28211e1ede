// Reading a command's one argument from the JSON text of its arguments object, with the error
// texts the page receives: "invalid args `{key}` for command `{command}`: {why}", where why is
// "command {command} missing required key {key}" when the arguments are not an object holding
// the key, the reader's message when the value has the wrong shape, and "duplicate field `{key}`"
// when the object holds the key more than once. Members are taken in the order written, as in
// records (json_read.h): a bad first value is reported before a repeat of its key. Other keys,
// repeated or not, are the page's business. A command with several arguments may parse the text
// once and read each of them from the parse's result.
#pragma once

#include <fmt/format.h>

#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "json/json_read.h"
#include "json/json_value.h"
#include "platform/result.h"

namespace twinsift::json {

// The page's text for an argument that was read but cannot be used, such as a number out of the
// command's range.
inline Error invalid_command_argument(std::string_view command, std::string_view key,
                                      std::string_view why) {
  return plain_error(fmt::format("invalid args `{}` for command `{}`: {}", key, command, why));
}

template <class T>
Result<T> read_command_argument(std::string_view command, std::string_view key,
                                const Result<JsonValue>& parsed) {
  const auto argument_error = [&](std::string_view inner) {
    return invalid_command_argument(command, key, inner);
  };
  const auto missing_key = [&] {
    return argument_error(fmt::format("command {} missing required key {}", command, key));
  };
  if (!parsed) return argument_error(parsed.error().message);
  const auto* object = std::get_if<JsonObject>(&parsed->data);
  if (object == nullptr) return missing_key();
  // A second value for the key would leave it open which one the page meant.
  std::optional<T> argument;
  for (const auto& member : *object) {
    if (member.first != key) continue;
    if (argument) return argument_error(duplicate_field(key).message);
    Result<T> read = read_json<T>(member.second);
    if (!read) return argument_error(read.error().message);
    argument = std::move(*read);
  }
  if (!argument) return missing_key();
  return std::move(*argument);
}

template <class T>
Result<T> read_command_argument(std::string_view command, std::string_view key,
                                std::string_view arguments) {
  return read_command_argument<T>(command, key, parse_json(arguments));
}

}  // namespace twinsift::json
