// The page's way into the log: the command `log` ("plugin:log|log") with the arguments `level`
// (1 trace, 2 debug, 3 info, 4 warn, 5 error) and `message` (a string) logs the message under the
// target "app::plugins::log", its controls and invisible characters escaped
// (base/visible_text.h: a line feed as \n, so it stays one record), and answers null. A call is
// rejected, with nothing logged, when the command is another ("command write not found"), when
// `level` is missing, not an unsigned 16-bit number or outside 1 to 5, or when `message` is missing
// or not a string (the "invalid args `key` for command `log`: why" texts); `level` is checked
// first.
#pragma once

#include <cstdint>
#include <string_view>

#include "shell/plugin.h"

namespace twinsift::plugins::log {

inline constexpr std::string_view kFrontendTarget = "app::plugins::log";

// Logs `message` under kFrontendTarget at the level of the page's number; a number outside 1 to 5
// logs nothing.
void write_frontend_log(std::uint16_t level, std::string_view message);

// Answers the call synchronously, on the calling thread.
void log_command_handler(shell::InvokeCall call);

}  // namespace twinsift::plugins::log
