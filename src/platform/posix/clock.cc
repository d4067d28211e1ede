#include "platform/clock.h"

#include <time.h>

namespace twinsift::platform {

LocalDateTime to_local_time(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  // Floor, not truncate, so that instants before 1970 keep a non-negative fraction.
  const auto seconds = floor<std::chrono::seconds>(instant);
  const auto fraction = duration_cast<nanoseconds>(instant - seconds);
  const time_t whole = static_cast<time_t>(seconds.time_since_epoch().count());

  struct tm parts {};
  localtime_r(&whole, &parts);

  LocalDateTime local;
  local.year = parts.tm_year + 1900;
  local.month = parts.tm_mon + 1;
  local.day = parts.tm_mday;
  local.hour = parts.tm_hour;
  local.minute = parts.tm_min;
  local.second = parts.tm_sec;
  local.nanosecond = static_cast<std::uint32_t>(fraction.count());
  local.utc_offset_seconds = static_cast<std::int32_t>(parts.tm_gmtoff);
  return local;
}

std::int32_t utc_offset_at(std::chrono::sys_seconds instant) {
  const time_t whole = static_cast<time_t>(instant.time_since_epoch().count());
  struct tm parts {};
  if (localtime_r(&whole, &parts) == nullptr) return 0;
  return static_cast<std::int32_t>(parts.tm_gmtoff);
}

}  // namespace twinsift::platform
