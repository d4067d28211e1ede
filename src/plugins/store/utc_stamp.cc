/*
 * Formats a time point as a UTC stamp, truncating it to whole seconds.
 */
#include "plugins/store/utc_stamp.h"

#include <fmt/format.h>

namespace twinsift::plugins::store {

std::string utc_stamp(std::chrono::system_clock::time_point now) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
  // Flooring rounds times before the epoch down to the earlier day, so the remainder `seconds -
  // days` always lies between zero and one day for `hh_mm_ss`.
  const auto days = std::chrono::floor<std::chrono::days>(seconds);
  const std::chrono::year_month_day date(days);
  const std::chrono::hh_mm_ss time(seconds - days);
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count());
}

}  // namespace twinsift::plugins::store
