/*
 * Reads and writes RFC 3339 date-times with a Scanner that walks the text left to right; the TRY
 * macros return its first error at once as the result. parse_date_time reads the fields in their
 * fixed order, then the optional fraction and the offset. It checks the calendar only after the
 * whole text has been taken. Moving between offsets goes through whole seconds since 1970:
 * instant_of turns fields into that count, and from_epoch_seconds turns a count back into fields
 * on another clock.
 */
#include "json/date_time_text.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

namespace twinsift::json {
namespace {

using platform::LocalDateTime;

constexpr std::int32_t kSecondsPerDay = 86'400;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the text that keeps the first error it meets.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : rest_(text) {}

  bool at_end() const { return rest_.empty(); }
  std::string_view rest() const { return rest_; }

  // Reads exactly `count` digits as a decimal number, so "2024" gives 2024. Running out gives
  // premature_end and any other character gives invalid_characters.
  Result<int, DateTimeError> digits(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
      if (rest_.empty()) return DateTimeError::premature_end;
      if (!is_digit(rest_.front())) return DateTimeError::invalid_characters;
      value = value * 10 + (rest_.front() - '0');
      rest_.remove_prefix(1);
    }
    return value;
  }

  Result<int, DateTimeError> digits_in(int count, int low, int high) {
    Result<int, DateTimeError> value = digits(count);
    if (value.ok() && (*value < low || *value > high)) return DateTimeError::out_of_range;
    return value;
  }

  Result<void, DateTimeError> expect(std::string_view choices) {
    if (rest_.empty()) return DateTimeError::premature_end;
    if (choices.find(rest_.front()) == std::string_view::npos) {
      return DateTimeError::invalid_characters;
    }
    rest_.remove_prefix(1);
    return {};
  }

  bool skip(char c) {
    if (rest_.empty() || rest_.front() != c) return false;
    rest_.remove_prefix(1);
    return true;
  }

  // One or more digits after the decimal point, as nanoseconds.
  Result<std::uint32_t, DateTimeError> fraction() {
    // At least one digit is required, so ".+01:00" fails here instead of reading an empty
    // fraction.
    if (rest_.empty()) return DateTimeError::premature_end;
    if (!is_digit(rest_.front())) return DateTimeError::invalid_characters;
    std::uint32_t nanoseconds = 0;
    int count = 0;
    while (!rest_.empty() && is_digit(rest_.front())) {
      // Only the first nine digits count. Later ones are consumed but dropped, so the sum stays
      // below 10^9 and fits the 32-bit type.
      if (count < 9)
        nanoseconds = nanoseconds * 10 + static_cast<std::uint32_t>(rest_.front() - '0');
      ++count;
      rest_.remove_prefix(1);
    }
    // Scales up to nanoseconds: ".25" reads 25 from two digits, which is then multiplied by 10
    // seven times to give 250000000.
    for (; count < 9; ++count) nanoseconds *= 10;
    return nanoseconds;
  }

 private:
  std::string_view rest_;
};

// On success the value is assigned. On failure the error is returned from the enclosing function,
// which must return a Result carrying DateTimeError.
#define TWINSIFT_TRY_ASSIGN(target, expression) \
  do {                                          \
    auto result_ = (expression);                \
    if (!result_.ok()) return result_.error();  \
    target = *result_;                          \
  } while (false)

#define TWINSIFT_TRY(expression)               \
  do {                                         \
    auto result_ = (expression);               \
    if (!result_.ok()) return result_.error(); \
  } while (false)

// Example: "-05:30" gives sign -1, 5 hours and 30 minutes, so -(18000 + 1800) = -19800 seconds;
// "Z" or "z" gives 0.
Result<std::int32_t, DateTimeError> parse_offset(Scanner& scanner) {
  if (scanner.skip('Z') || scanner.skip('z')) return 0;
  if (scanner.at_end()) return DateTimeError::premature_end;
  int sign = 1;
  if (scanner.skip('-')) {
    sign = -1;
  } else if (!scanner.skip('+')) {
    return DateTimeError::invalid_characters;
  }
  int hours = 0, minutes = 0, seconds = 0;
  TWINSIFT_TRY_ASSIGN(hours, scanner.digits_in(2, 0, 23));
  TWINSIFT_TRY(scanner.expect(":"));
  TWINSIFT_TRY_ASSIGN(minutes, scanner.digits_in(2, 0, 59));
  if (scanner.skip(':')) TWINSIFT_TRY_ASSIGN(seconds, scanner.digits_in(2, 0, 59));
  return sign * (hours * 3600 + minutes * 60 + seconds);
}

// Month and day were only range-checked one field at a time. chrono's ok() also knows month
// lengths and leap years, so 2023-02-29 is refused and 2024-02-29 is accepted.
bool is_real_date(int year, int month, int day) {
  using namespace std::chrono;
  return year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                        std::chrono::day{static_cast<unsigned>(day)}}
      .ok();
}

// Seconds since 1970 of a calendar date and time of day read as UTC.
std::int64_t to_epoch_seconds(const LocalDateTime& time) {
  using namespace std::chrono;
  const sys_days days{year_month_day{std::chrono::year{time.year},
                                     std::chrono::month{static_cast<unsigned>(time.month)},
                                     std::chrono::day{static_cast<unsigned>(time.day)}}};
  return static_cast<std::int64_t>(days.time_since_epoch().count()) * kSecondsPerDay +
         time.hour * 3600 + time.minute * 60 + time.second;
}

LocalDateTime from_epoch_seconds(std::int64_t seconds) {
  using namespace std::chrono;
  // Division truncates toward zero, so a negative count is moved back one day. For example, -1
  // gives days 0 and of_day -1, which is corrected to days -1 and 86399, that is
  // 1969-12-31T23:59:59.
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t of_day = seconds % kSecondsPerDay;
  if (of_day < 0) {
    of_day += kSecondsPerDay;
    --days;
  }
  const year_month_day date{sys_days{std::chrono::days{days}}};
  LocalDateTime time;
  time.year = static_cast<int>(date.year());
  time.month = static_cast<int>(static_cast<unsigned>(date.month()));
  time.day = static_cast<int>(static_cast<unsigned>(date.day()));
  time.hour = static_cast<int>(of_day / 3600);
  time.minute = static_cast<int>(of_day / 60 % 60);
  time.second = static_cast<int>(of_day % 60);
  return time;
}

// Seconds since 1970 of the instant, a leap second counted as the second before it.
std::int64_t instant_of(const LocalDateTime& time) {
  // Second 60 would roll into the next minute in the epoch arithmetic, so it is counted as 59
  // here; with_utc_offset puts it back where it still ends a minute.
  LocalDateTime without_leap = time;
  if (without_leap.second == 60) without_leap.second = 59;
  // Local time minus its offset is UTC: 07:08:09+05:30 gives the instant 01:38:09 UTC.
  return to_epoch_seconds(without_leap) - time.utc_offset_seconds;
}

}  // namespace

std::string_view date_time_error_text(DateTimeError error) {
  switch (error) {
    case DateTimeError::invalid_characters:
      return "input contains invalid characters";
    case DateTimeError::premature_end:
      return "premature end of input";
    case DateTimeError::trailing_input:
      return "trailing input";
    case DateTimeError::out_of_range:
      return "input is out of range";
  }
  return "input contains invalid characters";
}

std::string format_date_time(const LocalDateTime& time) {
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", time.year, time.month,
                                 time.day, time.hour, time.minute, time.second);
  // Example: 250000000 ns gives ".250" and 1000 gives ".000001". 1500 is neither whole
  // milliseconds nor whole microseconds, so it gives ".000001500"; zero writes no fraction.
  if (time.nanosecond % 1'000'000 == 0) {
    if (time.nanosecond != 0) text += fmt::format(".{:03}", time.nanosecond / 1'000'000);
  } else if (time.nanosecond % 1'000 == 0) {
    text += fmt::format(".{:06}", time.nanosecond / 1'000);
  } else {
    text += fmt::format(".{:09}", time.nanosecond);
  }
  // The sign is written apart from the magnitude, so -19800 gives "-05:30" instead of a negative
  // hour field.
  const std::int32_t offset = std::abs(time.utc_offset_seconds);
  text += fmt::format("{}{:02}:{:02}", time.utc_offset_seconds < 0 ? '-' : '+', offset / 3600,
                      offset / 60 % 60);
  if (offset % 60 != 0) text += fmt::format(":{:02}", offset % 60);
  return text;
}

Result<LocalDateTime, DateTimeError> parse_date_time(std::string_view text) {
  Scanner scanner(text);
  LocalDateTime time;
  TWINSIFT_TRY_ASSIGN(time.year, scanner.digits(4));
  TWINSIFT_TRY(scanner.expect("-"));
  TWINSIFT_TRY_ASSIGN(time.month, scanner.digits_in(2, 1, 12));
  TWINSIFT_TRY(scanner.expect("-"));
  TWINSIFT_TRY_ASSIGN(time.day, scanner.digits_in(2, 1, 31));
  TWINSIFT_TRY(scanner.expect("Tt "));
  TWINSIFT_TRY_ASSIGN(time.hour, scanner.digits_in(2, 0, 23));
  TWINSIFT_TRY(scanner.expect(":"));
  TWINSIFT_TRY_ASSIGN(time.minute, scanner.digits_in(2, 0, 59));
  TWINSIFT_TRY(scanner.expect(":"));
  TWINSIFT_TRY_ASSIGN(time.second, scanner.digits_in(2, 0, 60));
  if (scanner.skip('.')) TWINSIFT_TRY_ASSIGN(time.nanosecond, scanner.fraction());
  TWINSIFT_TRY_ASSIGN(time.utc_offset_seconds, parse_offset(scanner));
  if (!scanner.at_end()) return DateTimeError::trailing_input;
  // The day of the month is checked against its month only once the whole text is known good.
  if (!is_real_date(time.year, time.month, time.day)) return DateTimeError::out_of_range;
  return time;
}

Result<LocalDateTime, DateTimeError> with_utc_offset(const LocalDateTime& time,
                                                     std::int32_t utc_offset_seconds) {
  LocalDateTime moved = from_epoch_seconds(instant_of(time) + utc_offset_seconds);
  // Shifting can go past year 9999 or below year 0. For example, 9999-12-31T23:30:00+00:00 moved
  // to +01:00 lands in year 10000, which the text form cannot write.
  if (moved.year < 0 || moved.year > 9999) return DateTimeError::out_of_range;
  // Example: 23:59:60+00:00 moved to +01:00 passes through 23:59:59 and lands on 00:59:59. That
  // second ends a minute, so it becomes 00:59:60 again.
  if (time.second == 60 && moved.second == 59) moved.second = 60;
  // The epoch arithmetic works in whole seconds, so the fraction is carried over unchanged.
  moved.nanosecond = time.nanosecond;
  moved.utc_offset_seconds = utc_offset_seconds;
  return moved;
}

Result<LocalDateTime, DateTimeError> on_this_machine(const LocalDateTime& time) {
  // The machine's offset is looked up for the instant itself, so a time on the other side of a
  // daylight-saving change gets the offset in force at that instant.
  const std::chrono::sys_seconds instant{std::chrono::seconds{instant_of(time)}};
  return with_utc_offset(time, platform::utc_offset_at(instant));
}

#undef TWINSIFT_TRY_ASSIGN
#undef TWINSIFT_TRY

}  // namespace twinsift::json
