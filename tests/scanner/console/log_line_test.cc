/*
 * Checks format_log_line against exact strings: a bracketed local timestamp cut to milliseconds,
 * then the program name, the level shown as " info:" or " warn:", and the message, with colour
 * codes only around the parts before the message.
 */
#include "scanner/console/log_line.h"

#include <gtest/gtest.h>

namespace twinsift::scanner {
namespace {

// Builds a LocalDateTime field by field so each case states its time in one call.
platform::LocalDateTime at(int year, int month, int day, int hour, int minute, int second,
                           std::uint32_t nanosecond) {
  platform::LocalDateTime time;
  time.year = year;
  time.month = month;
  time.day = day;
  time.hour = hour;
  time.minute = minute;
  time.second = second;
  time.nanosecond = nanosecond;
  return time;
}

TEST(LogLine, TimestampProgramLevelAndMessage) {
  struct Case {
    platform::LocalDateTime time;
    LogLevel level;
    const char* message;
    const char* expected;
  };
  // The fraction is truncated, not rounded: 999'999'999 ns prints .999, so 23:59:59 never rolls
  // over. 7'000'000 ns keeps its leading zeros as .007, and an empty message still leaves the
  // space after the level.
  const Case cases[] = {
      {at(2024, 5, 1, 13, 45, 7, 123'456'789), LogLevel::kInfo, "Scanned 12 file entries",
       "[2024-05-01 13:45:07.123] twinsift:  info: Scanned 12 file entries"},
      {at(1999, 12, 31, 23, 59, 59, 999'999'999), LogLevel::kWarn, "cannot read '/a b'",
       "[1999-12-31 23:59:59.999] twinsift:  warn: cannot read '/a b'"},
      {at(2025, 1, 2, 3, 4, 5, 7'000'000), LogLevel::kInfo, "",
       "[2025-01-02 03:04:05.007] twinsift:  info: "},
  };
  for (const Case& c : cases) {
    // The final false asks for no colour.
    EXPECT_EQ(format_log_line(c.time, "twinsift", c.level, c.message, false), c.expected);
  }
}

TEST(LogLine, ColourMarksThePrefixButNeverTheMessage) {
  const auto time = at(2024, 5, 1, 13, 45, 7, 123'000'000);
  // With colour the timestamp is dim, the name yellow and the level green for info or yellow for
  // warn, each closed by a reset, while the message stays uncoloured.
  EXPECT_EQ(format_log_line(time, "twinsift", LogLevel::kInfo, "done", true),
            "\x1b[2m[2024-05-01 13:45:07.123]\x1b[0m \x1b[33mtwinsift\x1b[0m: "
            "\x1b[32m info:\x1b[0m done");
  EXPECT_EQ(format_log_line(time, "twinsift", LogLevel::kWarn, "careful", true),
            "\x1b[2m[2024-05-01 13:45:07.123]\x1b[0m \x1b[33mtwinsift\x1b[0m: "
            "\x1b[33m warn:\x1b[0m careful");
}

}  // namespace
}  // namespace twinsift::scanner
