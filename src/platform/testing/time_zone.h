// For tests: running code as if the machine were in another time zone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace twinsift::platform::testing {

// Sets the process's time zone (a POSIX TZ text such as "<-05>5" or "CET-1CEST,M3.5.0,M10.5.0/3")
// for the object's lifetime and puts the previous one back afterwards. The zone is process-wide,
// so tests using it must not run other threads that read local time meanwhile.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(std::string_view zone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace twinsift::platform::testing
