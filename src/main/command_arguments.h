// Reading a command's one argument from the JSON text of its arguments object, with the error
// texts the page receives: "invalid args `{key}` for command `{command}`: {why}", where why is
// "command {command} missing required key {key}" when the arguments are not an object holding
// the key, and the reader's message when the value has the wrong shape.
#pragma once

#include <fmt/format.h>

#include <string_view>
#include <utility>
#include <variant>

#include "commands/json_read.h"
#include "commands/json_value.h"
#include "platform/result.h"

namespace twinsift::app {

template <class T>
Result<T> read_command_argument(std::string_view command, std::string_view key,
                                std::string_view arguments) {
  const auto argument_error = [&](std::string_view inner) {
    return Error{0, fmt::format("invalid args `{}` for command `{}`: {}", key, command, inner)};
  };
  const auto missing_key = [&] {
    return argument_error(fmt::format("command {} missing required key {}", command, key));
  };
  Result<commands::JsonValue> parsed = commands::parse_json(arguments);
  if (!parsed) return argument_error(parsed.error().message);
  const auto* object = std::get_if<commands::JsonObject>(&parsed->data);
  if (object == nullptr) return missing_key();
  // Other keys are the page's business; the first member named `key` is the argument.
  for (const auto& member : *object) {
    if (member.first != key) continue;
    Result<T> read = commands::read_json<T>(member.second);
    if (!read) return argument_error(read.error().message);
    return std::move(*read);
  }
  return missing_key();
}

}  // namespace twinsift::app
