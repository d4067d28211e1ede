#include "platform/clock.h"

#include <time.h>

#include <cstdint>

namespace twinsift::platform {

LocalDateTime to_local_time(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  // Floor, not truncate, so that instants before 1970 keep a non-negative fraction. Split in
  // plain integers: the whole seconds of the earliest instant, counted again in nanoseconds,
  // would not fit.
  const std::int64_t since_epoch = duration_cast<nanoseconds>(instant.time_since_epoch()).count();
  std::int64_t whole_seconds = since_epoch / 1'000'000'000;
  std::int64_t fraction = since_epoch % 1'000'000'000;
  if (fraction < 0) {
    fraction += 1'000'000'000;
    --whole_seconds;
  }
  const time_t whole = static_cast<time_t>(whole_seconds);

  struct tm parts {};
  localtime_r(&whole, &parts);

  LocalDateTime local;
  local.year = parts.tm_year + 1900;
  local.month = parts.tm_mon + 1;
  local.day = parts.tm_mday;
  local.hour = parts.tm_hour;
  local.minute = parts.tm_min;
  local.second = parts.tm_sec;
  local.nanosecond = static_cast<std::uint32_t>(fraction);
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
