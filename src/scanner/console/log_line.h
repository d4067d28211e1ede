// The text of one timestamped console line of a scan:
//   "[2024-05-01 13:45:07.123] twinsift:  info: message"
// that is the local time to the millisecond, the program name, and " info:" or " warn:".
// With colour the timestamp is dim, the program name yellow and the level green (info) or
// yellow (warn); the message is never coloured, so text from files cannot be mistaken for
// part of the prefix's styling.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace twinsift::scanner {

enum class LogLevel { kInfo, kWarn };

std::string format_log_line(const platform::LocalDateTime& time, std::string_view program_name,
                            LogLevel level, std::string_view message, bool colour);

}  // namespace twinsift::scanner
