/*
 * Converts between a file's modification time as a signed count of nanoseconds since 1970 UTC and
 * a local date-time with its UTC offset. The forward direction hands the instant to the platform's
 * local-time conversion. The reverse direction validates the calendar date, builds seconds from
 * the day count and the clock fields, and widens to 128 bits before scaling. Out-of-range results
 * come back as nothing.
 */
#include "commands/modified_time.h"

#include <chrono>
#include <limits>

namespace twinsift::commands {

platform::LocalDateTime modified_time_of(std::int64_t modified_ns) {
  // duration_cast truncates toward zero when the system clock counts in units coarser than
  // nanoseconds, so sub-unit digits can be lost here.
  return platform::to_local_time(std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::nanoseconds(modified_ns))));
}

std::optional<std::int64_t> modified_ns_of(const platform::LocalDateTime& time) {
  using namespace std::chrono;
  const year_month_day date{year{time.year}, month{static_cast<unsigned>(time.month)},
                            day{static_cast<unsigned>(time.day)}};
  // Fields that make no real date, such as February 30 or month 13, yield nothing rather than a
  // rolled-over day.
  if (!date.ok()) return std::nullopt;
  // Every date of years 0 to 9999 fits in seconds; the nanoseconds are counted wider.
  const std::int64_t seconds =
      static_cast<std::int64_t>(sys_days(date).time_since_epoch().count()) * 86'400 +
      std::int64_t{time.hour} * 3'600 + std::int64_t{time.minute} * 60 + time.second -
      time.utc_offset_seconds;
  // The product can overflow 64 bits before the range check. For example, a year-2300 time is
  // about 1.04e10 seconds, which times 1e9 exceeds the int64 maximum of about 9.22e18, so the
  // result is nothing.
  const __int128 total = static_cast<__int128>(seconds) * 1'000'000'000 + time.nanosecond;
  if (total > std::numeric_limits<std::int64_t>::max() ||
      total < std::numeric_limits<std::int64_t>::min()) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(total);
}

}  // namespace twinsift::commands
