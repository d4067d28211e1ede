// The text form of a local date-time with its UTC offset: RFC 3339 as
// "2024-05-06T07:08:09.250+05:30".
//
// Writing: the fraction of the second appears only when it is not zero, with 3 digits for whole
// milliseconds, 6 for whole microseconds, else 9; the offset gets ":ss" only when it has seconds.
// Reading accepts everything written, and also "Z" (or "z") for +00:00, "t" or a blank in place of
// "T", and fractions of any length (digits beyond the ninth are dropped). A date without time or
// offset is refused. Years run from 0000 to 9999.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/result.h"

namespace twinsift::json {

enum class DateTimeError {
  invalid_characters,  // something other than what the form allows at that place
  premature_end,       // the text stops before the offset is complete
  trailing_input,      // more text after a complete date-time
  out_of_range,        // a field beyond its range (month 13, Feb 30, offset +24:00, year 10000)
};

// The reader's message for each error, as reported to the page.
std::string_view date_time_error_text(DateTimeError error);

std::string format_date_time(const platform::LocalDateTime& time);

// The date-time as written, on the clock of the offset in the text.
Result<platform::LocalDateTime, DateTimeError> parse_date_time(std::string_view text);

// The same instant on the clock of another offset. A leap second (second 60) stays one when it
// still ends a minute there, otherwise it folds into the second before it.
Result<platform::LocalDateTime, DateTimeError> with_utc_offset(const platform::LocalDateTime& time,
                                                               std::int32_t utc_offset_seconds);

// The same instant on this machine's clock, with the offset its time zone has at that instant.
Result<platform::LocalDateTime, DateTimeError> on_this_machine(const platform::LocalDateTime& time);

}  // namespace twinsift::json
