/*
 * Tests turning a byte count into a decimal-unit size with one decimal place, and parsing size
 * texts in decimal and binary units back into byte counts. The cases include the edges of a 64-bit
 * count and the texts the parser must refuse with one fixed message.
 */
#include "base/byte_size.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace twinsift::base {
namespace {

TEST(ByteSize, DecimalUnitsWithOneDecimalPlace) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 B"},
      {1, "1 B"},
      {999, "999 B"},
      {1'000, "1.0 KB"},
      {1'500, "1.5 KB"},
      {999'999, "1000.0 KB"},  // rounding stays in the unit chosen by the integer part
      {1'000'000, "1.0 MB"},
      {1'234'567, "1.2 MB"},
      {1'500'000'000, "1.5 GB"},
      {999'999'999'999, "1000.0 GB"},
      {1'000'000'000'000, "1.0 TB"},
      {1'000'000'000'000'000, "1.0 PB"},
      {999'999'999'999'999'999, "1000.0 PB"},
      {1'000'000'000'000'000'000, "1.0 EB"},
      {std::numeric_limits<std::uint64_t>::max(), "18.4 EB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_byte_size(c.bytes), c.text) << c.bytes;
  }
}

TEST(ByteSize, PowersOfAThousandStartANewUnitAndOneLessRoundsUpWithinTheOldOne) {
  const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  std::uint64_t power = 1;
  // Power runs from 1000^1 to 1000^6. For i 2, power is 1,000,000,000 and must show "1.0 GB",
  // while 999,999,999 shows "1000.0 MB".
  for (int i = 0; i < 6; ++i) {
    power *= 1000;
    EXPECT_EQ(format_byte_size(power), fmt::format("1.0 {}", units[i]));
    const std::string below = i == 0 ? "999 B" : fmt::format("1000.0 {}", units[i - 1]);
    EXPECT_EQ(format_byte_size(power - 1), below);
  }
}

}  // namespace
}  // namespace twinsift::base

namespace twinsift::base {
namespace {

TEST(ParseByteSize, UnitsAndNumbers) {
  struct Case {
    std::string_view text;
    std::uint64_t bytes;
  };
  // Decimal units step by 1000 and the "i" units by 1024, so 2 MiB is 2 × 1,048,576 = 2,097,152.
  // Lowercase 1kb is accepted, and half a byte (0.5B) comes out as 0.
  const Case cases[] = {
      {"1MB", 1'000'000},
      {"0", 0},
      {"512", 512},
      {"512B", 512},
      {"1kb", 1'000},
      {"1KiB", 1'024},
      {"1.5 GB", 1'500'000'000},
      {"2 MiB", 2'097'152},
      {"1EB", 1'000'000'000'000'000'000ull},
      {"0.5B", 0},
      {"18446744073709551615", 18'446'744'073'709'551'615ull},
      {"15EiB", 15ull << 60},
  };
  for (const Case& c : cases) {
    const Result<std::uint64_t> parsed = parse_byte_size(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text;
    EXPECT_EQ(*parsed, c.bytes) << c.text;
  }
}

TEST(ParseByteSize, RefusesWhatIsNotASize) {
  // 15 EiB is 15 × 2^60, which fits in 64 bits, but 16 EiB is 2^64, one past the maximum, as is
  // 18446744073709551616. A trailing space and exponent notation are refused too.
  for (std::string_view text :
       {"", "MB", "1 XB", "-1MB", "1MB ", "1..5MB", "18446744073709551616", "16EiB", "1e6"}) {
    const Result<std::uint64_t> parsed = parse_byte_size(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().message, fmt::format("invalid byte size: {:?}", text));
  }
}

}  // namespace
}  // namespace twinsift::base
