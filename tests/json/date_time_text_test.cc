/*
 * Checks the conversion between LocalDateTime values and their date-time text in both directions:
 * writing, reading other spellings, the message for each refused text, moving an instant to
 * another UTC offset, and taking the offset this machine's time zone has at that instant. Offsets
 * are seconds east of UTC, so +05:30 is 19800 and -03:00 is -10800. The table test formats each
 * value and parses the text back, so a case only passes when both directions agree on it.
 */
#include "json/date_time_text.h"

#include <gtest/gtest.h>

#include "platform/testing/time_zone.h"

namespace twinsift::json {
namespace {

using platform::LocalDateTime;

// Takes the fields in the order they are written in the text, with the offset last, in seconds.
LocalDateTime at(int year, int month, int day, int hour, int minute, int second,
                 std::uint32_t nanosecond, std::int32_t offset) {
  return LocalDateTime{year, month, day, hour, minute, second, nanosecond, offset};
}

// Worked: 5 * 3600 + 30 * 60 = 19800, written "+05:30".
constexpr std::int32_t kPlus0530 = 5 * 3600 + 30 * 60;
constexpr std::int32_t kMinus0300 = -3 * 3600;

TEST(DateTimeText, WritesTheShortestExactFractionAndTheOffset) {
  struct Case {
    LocalDateTime time;
    const char* text;
  };
  // The fraction is written in groups of three digits and stops after the last group that is not
  // all zeros: 250'000'000 ns gives ".250" and not ".25", 1'000 ns gives six digits, and 1'500 ns
  // needs all nine. An offset with seconds, -34215, gives "-09:30:15". Year 999 is padded to four
  // digits, and second 60 is kept as written.
  const Case cases[] = {
      {at(2024, 3, 10, 14, 5, 9, 0, kPlus0530), "2024-03-10T14:05:09+05:30"},
      {at(2024, 3, 10, 14, 5, 9, 250'000'000, kPlus0530), "2024-03-10T14:05:09.250+05:30"},
      {at(2024, 3, 10, 14, 5, 9, 1'500, kMinus0300), "2024-03-10T14:05:09.000001500-03:00"},
      {at(2024, 3, 10, 14, 5, 9, 1'000, kMinus0300), "2024-03-10T14:05:09.000001-03:00"},
      {at(2024, 3, 10, 14, 5, 9, 123'456'789, 0), "2024-03-10T14:05:09.123456789+00:00"},
      {at(999, 1, 2, 3, 4, 5, 0, -(9 * 3600 + 30 * 60 + 15)), "0999-01-02T03:04:05-09:30:15"},
      {at(2016, 12, 31, 23, 59, 60, 0, 0), "2016-12-31T23:59:60+00:00"},
  };
  // Formatting and parsing back are checked together, so the written text is also proven readable.
  for (const Case& c : cases) {
    EXPECT_EQ(format_date_time(c.time), c.text);
    const auto parsed = parse_date_time(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text;
    EXPECT_EQ(*parsed, c.time) << c.text;
  }
}

// Z and z both mean offset 0, a lowercase t or a space may separate date and time, and -00:00
// reads the same as +00:00. A fraction is scaled to nanoseconds, so ".5" gives 500'000'000. Digits
// past the ninth are dropped without rounding, so ".1234567891" gives 123'456'789.
TEST(DateTimeText, ReadsOtherSpellingsOfTheSameForm) {
  const LocalDateTime utc = at(2024, 2, 29, 1, 2, 3, 0, 0);
  EXPECT_EQ(*parse_date_time("2024-02-29T01:02:03Z"), utc);
  EXPECT_EQ(*parse_date_time("2024-02-29t01:02:03z"), utc);
  EXPECT_EQ(*parse_date_time("2024-02-29 01:02:03-00:00"), utc);
  EXPECT_EQ(parse_date_time("2024-02-29T01:02:03.5Z")->nanosecond, 500'000'000u);
  EXPECT_EQ(parse_date_time("2024-02-29T01:02:03.1234567891Z")->nanosecond, 123'456'789u);
}

// The message tells which check failed first. The text "2024-02-30T14:05:09Z junk" is reported as
// trailing input and not as out of range, so trailing input is found before the day is checked. A
// missing or cut-off offset is a premature end, while "+0530" without its colon is invalid
// characters.
TEST(DateTimeText, RefusesWithTheParserMessage) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"2024-03-10", "premature end of input"},
      {"2024-03-10T14:05:09", "premature end of input"},
      {"2024-03-10T14:05:09.", "premature end of input"},
      {"2024-03-10T14:05:09+05", "premature end of input"},
      {"", "premature end of input"},
      {"2024/03/10T14:05:09Z", "input contains invalid characters"},
      {"2024-3-10T14:05:09Z", "input contains invalid characters"},
      {"2024-03-10X14:05:09Z", "input contains invalid characters"},
      {"2024-03-10T14:05:09.Z", "input contains invalid characters"},
      {"2024-03-10T14:05:09 +05:30", "input contains invalid characters"},
      {"2024-03-10T14:05:09+0530", "input contains invalid characters"},
      {" 2024-03-10T14:05:09Z", "input contains invalid characters"},
      {"2024-03-10T14:05:09Zjunk", "trailing input"},
      {"2024-03-10T14:05:09+05:30:00:00", "trailing input"},
      {"2024-02-30T14:05:09Z junk", "trailing input"},
      {"2024-13-10T14:05:09Z", "input is out of range"},
      {"2024-00-10T14:05:09Z", "input is out of range"},
      {"2023-02-29T14:05:09Z", "input is out of range"},
      {"2024-04-31T14:05:09Z", "input is out of range"},
      {"2024-03-10T24:00:00Z", "input is out of range"},
      {"2024-03-10T14:60:09Z", "input is out of range"},
      {"2024-03-10T14:05:61Z", "input is out of range"},
      {"2024-03-10T14:05:09+24:00", "input is out of range"},
      {"2024-03-10T14:05:09+05:60", "input is out of range"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_date_time(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(date_time_error_text(parsed.error()), c.message) << c.text;
  }
}

TEST(DateTimeText, MovesTheInstantToAnotherOffset) {
  // 2 hours ahead of UTC to 5 hours behind: seven hours earlier on the clock, across midnight.
  const LocalDateTime written = at(2024, 1, 1, 3, 30, 0, 250'000'000, 2 * 3600);
  // Worked: 03:30 at +02:00 is 01:30 UTC. Five hours behind UTC that is 20:30 on the day before,
  // across both the day and the year. At +05:30 it is 07:00.
  EXPECT_EQ(*with_utc_offset(written, -5 * 3600), at(2023, 12, 31, 20, 30, 0, 250'000'000, -18000));
  EXPECT_EQ(*with_utc_offset(written, kPlus0530), at(2024, 1, 1, 7, 0, 0, 250'000'000, kPlus0530));
  // A leap second stays one when it still ends a minute.
  EXPECT_EQ(*with_utc_offset(at(2016, 12, 31, 23, 59, 60, 0, 0), kPlus0530),
            at(2017, 1, 1, 5, 29, 60, 0, kPlus0530));
  // Years beyond four digits cannot be written back.
  const auto too_late = with_utc_offset(at(9999, 12, 31, 23, 0, 0, 0, 0), 3600);
  // Worked: 23:00 UTC on 9999-12-31 at +01:00 is midnight of year 10000, which four digits cannot
  // hold.
  ASSERT_FALSE(too_late.ok());
  EXPECT_EQ(date_time_error_text(too_late.error()), "input is out of range");
}

TEST(DateTimeText, ThisMachineUsesTheOffsetInForceAtThatInstant) {
  // A POSIX zone rule: five hours behind UTC in winter, and four hours from the second Sunday of
  // March to the first Sunday of November. The scope restores the previous zone when it ends.
  platform::testing::ScopedTimeZone new_york("EST5EDT,M3.2.0,M11.1.0");
  const auto winter = on_this_machine(*parse_date_time("2024-01-15T12:00:00+02:00"));
  const auto summer = on_this_machine(*parse_date_time("2024-07-15T12:00:00+02:00"));
  // Worked: 12:00 at +02:00 is 10:00 UTC, so 05:00 at -05:00 in January and 06:00 at -04:00 in
  // July.
  EXPECT_EQ(*winter, at(2024, 1, 15, 5, 0, 0, 0, -5 * 3600));
  EXPECT_EQ(*summer, at(2024, 7, 15, 6, 0, 0, 0, -4 * 3600));
}

}  // namespace
}  // namespace twinsift::json
