/*
 * Checks that a file's modification time, held as signed nanoseconds from 1970, is written as JSON
 * text in the local zone with its offset and read back under another zone as the same count, down
 * to int64's two ends. It also checks that impossible dates, or dates a nanosecond count cannot
 * hold, read as no time.
 */
#include "commands/modified_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "json/json_read.h"
#include "json/json_value.h"
#include "json/json_write.h"
#include "platform/testing/time_zone.h"

namespace twinsift::commands {
namespace {

using platform::LocalDateTime;

// A time written on one machine and read on another (as the history travels) is the same
// instant to the nanosecond, whatever either machine's zone, before 1970 too.
TEST(ModifiedTime, WrittenAndReadElsewhereIsTheSameInstantToTheNanosecond) {
  struct Case {
    std::int64_t ns;
    const char* written_at_plus_0530;
  };
  // The text shows the instant at +05:30: -1 ns is one nanosecond before 1970, so 05:30:00 less a
  // nanosecond gives 05:29:59.999999999.
  const Case cases[] = {
      {0, "1970-01-01T05:30:00+05:30"},
      {1, "1970-01-01T05:30:00.000000001+05:30"},
      {-1, "1970-01-01T05:29:59.999999999+05:30"},
      {1'546'300'800'000'000'000, "2019-01-01T05:30:00+05:30"},
      {1'767'225'600'123'456'789, "2026-01-01T05:30:00.123456789+05:30"},
      {-1'000'000'000'000'000'000, "1938-04-25T03:43:20+05:30"},
      {std::numeric_limits<std::int64_t>::max(), "2262-04-12T05:17:16.854775807+05:30"},
      {std::numeric_limits<std::int64_t>::min(), "1677-09-21T05:42:43.145224192+05:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ns);
    std::string text;
    {
      // The POSIX zone string inverts the sign, so "-5:30" here means five and a half hours ahead
      // of UTC.
      const platform::testing::ScopedTimeZone india("<+0530>-5:30");
      text = json::json_text(modified_time_of(c.ns));
      EXPECT_EQ(text, std::string("\"") + c.written_at_plus_0530 + "\"");
    }
    // Reading under a zone other than the writer's means the result must come from the offset in
    // the text, not from the reader's zone.
    const platform::testing::ScopedTimeZone new_york("EST5EDT,M3.2.0,M11.1.0");
    const Result<json::JsonValue> value = json::parse_json(text);
    ASSERT_TRUE(value.ok());
    const Result<LocalDateTime> read = json::read_json<LocalDateTime>(*value);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(modified_ns_of(*read), c.ns);
  }
}

// A hand-edited history may hold any date; one beyond what a file's time can be is no time.
TEST(ModifiedTime, DatesBeyondAFilesTimeGiveNone) {
  // int64's largest count, 05:17:16 at +05:30, falls at 23:47:16 the day before; one nanosecond
  // later cannot be held.
  EXPECT_EQ(modified_ns_of(LocalDateTime{2262, 4, 11, 23, 47, 16, 854'775'807, 0}),
            std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(modified_ns_of(LocalDateTime{2262, 4, 11, 23, 47, 16, 854'775'808, 0}), std::nullopt);
  EXPECT_EQ(modified_ns_of(LocalDateTime{1677, 9, 21, 0, 12, 43, 145'224'192, 0}),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(modified_ns_of(LocalDateTime{1677, 9, 21, 0, 12, 43, 145'224'191, 0}), std::nullopt);
  // February has no 30th, so this is no time.
  EXPECT_EQ(modified_ns_of(LocalDateTime{2026, 2, 30, 0, 0, 0, 0, 0}), std::nullopt);
  EXPECT_EQ(modified_ns_of(LocalDateTime{9999, 12, 31, 23, 59, 59, 0, 0}), std::nullopt);
  EXPECT_EQ(modified_ns_of(LocalDateTime{0, 1, 1, 0, 0, 0, 0, 0}), std::nullopt);
}

}  // namespace
}  // namespace twinsift::commands
