/*
 * Renders a record as one line: zero-padded local date and time to the second, target, level word,
 * then the message unchanged, e.g. "[YYYY-MM-DD][09:05:03][app::scanner][WARN] slow disk".
 */
#include "plugins/log/log_line.h"

#include <fmt/format.h>

#include "platform/clock.h"
#include "plugins/log/log_levels.h"

namespace twinsift::plugins::log {

std::string format_log_line(const LogRecord& record) {
  const platform::LocalDateTime local = platform::to_local_time(record.time);
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", local.year, local.month,
                     local.day, local.hour, local.minute, local.second, record.target,
                     level_word(record.level), record.message);
}

}  // namespace twinsift::plugins::log
