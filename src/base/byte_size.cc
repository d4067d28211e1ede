#include "base/byte_size.h"

#include <array>
#include <cctype>
#include <limits>

#include <fmt/format.h>

namespace twinsift::base {

std::string format_byte_size(std::uint64_t bytes) {
  if (bytes < 1000) return fmt::format("{} B", bytes);

  // The unit is found with integers: a floating logarithm lands just below the exponent at
  // exact powers of 1000 and would write 1,000,000 as "1000.0 KB".
  constexpr char kUnitLetters[] = "KMGTPE";
  std::uint64_t unit = 1000;
  std::size_t exponent = 1;
  while (bytes / unit >= 1000) {
    unit *= 1000;
    ++exponent;
  }
  const double scaled = static_cast<double>(bytes) / static_cast<double>(unit);
  return fmt::format("{:.1f} {}B", scaled, kUnitLetters[exponent - 1]);
}

}  // namespace twinsift::base

namespace twinsift::base {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The multiplier of a unit, or 0 when the unit is unknown.
std::uint64_t unit_multiplier(std::string_view unit) {
  if (unit.empty() || equals_ignoring_case(unit, "B")) return 1;
  static constexpr std::array<std::string_view, 6> kDecimal = {"KB", "MB", "GB", "TB", "PB", "EB"};
  static constexpr std::array<std::string_view, 6> kBinary = {"KiB", "MiB", "GiB",
                                                              "TiB", "PiB", "EiB"};
  std::uint64_t decimal = 1;
  std::uint64_t binary = 1;
  for (std::size_t i = 0; i < kDecimal.size(); ++i) {
    decimal *= 1000;
    binary *= 1024;
    if (equals_ignoring_case(unit, kDecimal[i])) return decimal;
    if (equals_ignoring_case(unit, kBinary[i])) return binary;
  }
  return 0;
}

}  // namespace

Result<std::uint64_t> parse_byte_size(std::string_view text) {
  const auto invalid = [&] { return plain_error(fmt::format("invalid byte size: {:?}", text)); };
  std::size_t at = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t whole = 0;
  std::size_t digits = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at, ++digits) {
    const std::uint64_t digit = static_cast<std::uint64_t>(text[at] - '0');
    if (whole > (kMax - digit) / 10) return invalid();
    whole = whole * 10 + digit;
  }
  // The fraction as digits over a power of ten; digits past the 18th cannot change whole bytes.
  std::uint64_t fraction = 0;
  std::uint64_t fraction_scale = 1;
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
      ++digits;
      if (fraction_scale < 1'000'000'000'000'000'000ull) {
        fraction = fraction * 10 + static_cast<std::uint64_t>(text[at] - '0');
        fraction_scale *= 10;
      }
    }
  }
  if (digits == 0) return invalid();
  while (at < text.size() && text[at] == ' ') ++at;
  const std::uint64_t multiplier = unit_multiplier(text.substr(at));
  if (multiplier == 0) return invalid();
  if (whole > kMax / multiplier) return invalid();
  // The fraction of one unit, cut to whole bytes; below one unit, so it fits in 64 bits.
  const auto fractional = static_cast<std::uint64_t>(static_cast<long double>(fraction) /
                                                     static_cast<long double>(fraction_scale) *
                                                     static_cast<long double>(multiplier));
  const std::uint64_t units = whole * multiplier;
  if (units > kMax - fractional) return invalid();
  return units + fractional;
}

}  // namespace twinsift::base
