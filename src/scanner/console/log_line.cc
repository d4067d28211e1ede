/*
 * Builds one console log line from a local time, program name, level and message: a bracketed
 * timestamp, the name and " info:" or " warn:", then the message. With `colour` each prefix part
 * is wrapped in its escape sequence followed by a reset.
 */
#include "scanner/console/log_line.h"

#include <fmt/format.h>

namespace twinsift::scanner {
namespace {

constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kYellow = "\x1b[33m";
constexpr std::string_view kReset = "\x1b[0m";

}  // namespace

std::string format_log_line(const platform::LocalDateTime& time, std::string_view program_name,
                            LogLevel level, std::string_view message, bool colour) {
  const std::string timestamp =
      fmt::format("[{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}]", time.year, time.month, time.day,
                  time.hour, time.minute, time.second, time.nanosecond / 1'000'000);
  const std::string_view level_word = level == LogLevel::kInfo ? " info:" : " warn:";
  // Without colour there are no escape sequences at all, so the line can go to a file or pipe as
  // plain text.
  if (!colour) return fmt::format("{} {}: {} {}", timestamp, program_name, level_word, message);

  const std::string_view level_colour = level == LogLevel::kInfo ? kGreen : kYellow;
  return fmt::format("{}{}{} {}{}{}: {}{}{} {}", kDim, timestamp, kReset, kYellow, program_name,
                     kReset, level_colour, level_word, kReset, message);
}

}  // namespace twinsift::scanner
