/*
 * Builds the shared failure answers for an unknown command or plugin, so the page reads one text
 * however a call was routed.
 */
#include "shell/invoke_answer.h"

#include <fmt/format.h>

namespace twinsift::shell {

InvokeAnswer command_not_found(std::string_view name) {
  return InvokeAnswer{false, fmt::format("command {} not found", name)};
}

InvokeAnswer plugin_not_found(std::string_view name) {
  return InvokeAnswer{false, fmt::format("plugin {} not found", name)};
}

}  // namespace twinsift::shell
