/*
 * Saves TZ, sets the given zone, and on destruction restores the old value or removes TZ; tzset
 * after each change makes later local-time conversions see it.
 */
#include "platform/testing/time_zone.h"

#include <stdlib.h>
#include <time.h>

#include "platform/environment.h"

namespace twinsift::platform::testing {

ScopedTimeZone::ScopedTimeZone(std::string_view zone) : previous_(environment_variable("TZ")) {
  setenv("TZ", std::string(zone).c_str(), 1);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (previous_) {
    setenv("TZ", previous_->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace twinsift::platform::testing
