// Local calendar time with the offset from UTC that was in force at that instant.
#pragma once

#include <chrono>
#include <cstdint>

namespace twinsift::platform {

struct LocalDateTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;  // 0..60 (a leap second is passed through)
  std::uint32_t nanosecond = 0;
  std::int32_t utc_offset_seconds = 0;  // local time minus UTC

  friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// Converts an instant to the local time zone of the process. Instants before 1970 work too.
LocalDateTime to_local_time(std::chrono::system_clock::time_point instant);

// The offset from UTC (local time minus UTC) that the local time zone of the process applies at
// `instant`, which may lie in the past or future, across daylight-saving changes.
std::int32_t utc_offset_at(std::chrono::sys_seconds instant);

}  // namespace twinsift::platform
