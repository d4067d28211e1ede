// A file's modification time as the records of a run keep it: a local date-time (written as
// RFC 3339 text with up to nine fraction digits, date_time_text.h), so that it passes the page's
// JSON exactly; a count of nanoseconds would not (the page's numbers hold 53 bits, a time of
// today needs 61).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/clock.h"

namespace twinsift::commands {

// The instant `modified_ns` (nanoseconds since 1970, UTC) on this machine's clock.
platform::LocalDateTime modified_time_of(std::int64_t modified_ns);

// The instant as nanoseconds since 1970 (UTC); nothing when it lies beyond what that count holds
// (before 1677 or after 2262), which no file's time read by this program can.
std::optional<std::int64_t> modified_ns_of(const platform::LocalDateTime& time);

}  // namespace twinsift::commands
