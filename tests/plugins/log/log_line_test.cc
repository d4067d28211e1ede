#include "plugins/log/log_line.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/testing/time_zone.h"
#include "plugins/log/log_file.h"

namespace twinsift::plugins::log {
namespace {

using namespace std::chrono;

// 03:04:05.9 on New Year's Day 2024 at +05:30, which is still 2023 in UTC: a line in UTC, or
// with the fraction rounded, would show it.
constexpr sys_time<milliseconds> kInstant =
    sys_days{year{2023} / December / 31} + hours{21} + minutes{34} + seconds{5} + milliseconds{900};

class LogLineTest : public ::testing::Test {
 protected:
  platform::testing::ScopedTimeZone zone_{"<+0530>-5:30"};
};

TEST_F(LogLineTest, LocalTimeTargetLevelWordAndMessage) {
  struct Case {
    spdlog::level::level_enum level;
    const char* word;
  };
  const Case cases[] = {
      {spdlog::level::trace, "TRACE"}, {spdlog::level::debug, "DEBUG"},
      {spdlog::level::info, "INFO"},   {spdlog::level::warn, "WARN"},
      {spdlog::level::err, "ERROR"},   {spdlog::level::critical, "ERROR"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(format_log_line({kInstant, test.level, "app::scanner::hasher", "hashed 3 files"}),
              std::string("[2024-01-01][03:04:05][app::scanner::hasher][") + test.word +
                  "] hashed 3 files");
  }
}

TEST_F(LogLineTest, MessageIsWrittenAsItIs) {
  // Line feeds stay (the record spans lines in the file); braces are not format places.
  EXPECT_EQ(format_log_line({kInstant, spdlog::level::info, "app::plugins::log",
                             "first line\nsecond {} line\n"}),
            "[2024-01-01][03:04:05][app::plugins::log][INFO] first line\nsecond {} line\n");
  EXPECT_EQ(format_log_line({kInstant, spdlog::level::warn, "", ""}),
            "[2024-01-01][03:04:05][][WARN] ");
}

TEST_F(LogLineTest, DatedFileNameUsesTheLocalDate) {
  EXPECT_EQ(dated_log_file_name(kInstant), "app-2024-01-01.log");
}

}  // namespace
}  // namespace twinsift::plugins::log
