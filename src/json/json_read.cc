/*
 * Turns a parsed JsonValue into typed values and builds the error texts that readers report. Each
 * reader specialisation checks which alternative of the value's variant is held. If the right one
 * is held, it returns that value. Otherwise it returns invalid_type (wrong kind) or invalid_value
 * (right kind, unusable value). Messages name the offending value through describe_json_value,
 * whose visitor writes doubles with floating_point_text so they always show a point or an
 * exponent. Dates are parsed first and then moved into this machine's offset; the error text of
 * whichever step fails is passed on.
 */
#include "json/json_read.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "base/quoted_text.h"
#include "json/date_time_text.h"

namespace twinsift::json {
namespace {

// The shortest text that reads back as the same double, always marked as a floating point
// number: a point or an exponent ("1.0", "1.5", "0.001", "1e20", "1.8446744073709552e19").
std::string floating_point_text(double value) {
  // Non-finite doubles have no JSON form; these words only appear in messages.
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
  // Zero is settled here so that negative zero keeps its sign, which the fabs below would drop.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buffer[64];
  // Scientific format with no precision gives the shortest digits that round-trip, e.g. 1234.5 as
  // "1.2345e+03". The sign is added separately, so the magnitude is formatted.
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                     std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(written.ptr - buffer));
  const std::size_t e = scientific.find('e');
  std::string digits(scientific.substr(0, e));
  // "1.2345" becomes the bare digit string "12345".
  if (digits.size() > 1) digits.erase(1, 1);  // the point after the first digit
  std::string_view exponent_text = scientific.substr(e + 1);
  // std::from_chars does not accept a leading '+', so "+03" is cut to "03" before parsing.
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  const int length = static_cast<int>(digits.size());
  // For 1234.5 the exponent is 3, so 4 digits come before the point.
  const int point = exponent + 1;  // digits before the decimal point
  std::string text = value < 0 ? "-" : "";
  // An integral value of up to 16 digits is padded with zeros and given ".0", e.g. 1500 ("15",
  // point 4) becomes "1500.0".
  if (point >= length && point <= 16) {
    text += digits + std::string(static_cast<std::size_t>(point - length), '0') + ".0";
  } else if (point > 0 && point <= 16) {
    text += digits.substr(0, static_cast<std::size_t>(point)) + "." +
            digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    // Small magnitudes down to point -4 are written out with leading zeros: 0.001 (digits "1",
    // exponent -3, point -2) gives "0." + "00" + "1".
    text += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (length == 1) {
    // A single digit needs no point before its exponent: 1e20 (digits "1", point 21) gives "1e20";
    // point - 1 restores the scientific exponent.
    text += digits + "e" + std::to_string(point - 1);
  } else {
    // For example, digits "18446744073709552" with point 20 give "1.8446744073709552e19".
    text += digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(point - 1);
  }
  return text;
}

// Gives one message wording per alternative of JsonValue::Data, so std::visit picks the wording by
// the alternative that is held.
struct Describer {
  std::string operator()(std::nullptr_t) const { return "null"; }
  std::string operator()(bool value) const { return fmt::format("boolean `{}`", value); }
  std::string operator()(std::uint64_t value) const { return fmt::format("integer `{}`", value); }
  std::string operator()(std::int64_t value) const { return fmt::format("integer `{}`", value); }
  std::string operator()(double value) const {
    return fmt::format("floating point `{}`", floating_point_text(value));
  }
  std::string operator()(const std::string& value) const {
    return "string " + base::quoted_text(value);
  }
  std::string operator()(const JsonArray&) const { return "sequence"; }
  std::string operator()(const JsonObject&) const { return "map"; }
};

}  // namespace

std::string describe_json_value(const JsonValue& value) {
  return std::visit(Describer{}, value.data);
}

Error invalid_type(const JsonValue& value, std::string_view expected) {
  return plain_error(
      fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected));
}

Error invalid_value(const JsonValue& value, std::string_view expected) {
  return plain_error(
      fmt::format("invalid value: {}, expected {}", describe_json_value(value), expected));
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return plain_error(fmt::format("invalid length {}, expected {}", length, expected));
}

Error missing_field(std::string_view name) {
  return plain_error(fmt::format("missing field `{}`", name));
}

Error duplicate_field(std::string_view name) {
  return plain_error(fmt::format("duplicate field `{}`", name));
}

Result<std::string> JsonReader<std::string>::read(const JsonValue& value) {
  if (const auto* text = std::get_if<std::string>(&value.data)) return *text;
  return invalid_type(value, "a string");
}

// Non-negative integers are stored as uint64 and taken as they are; an int64 holding a negative
// number is a value that a count cannot take.
Result<std::uint64_t> JsonReader<std::uint64_t>::read(const JsonValue& value) {
  constexpr std::string_view expected = "u64";
  if (const auto* count = std::get_if<std::uint64_t>(&value.data)) return *count;
  if (const auto* signed_count = std::get_if<std::int64_t>(&value.data)) {
    // A negative integer has the right type, only not a value a count can take.
    if (*signed_count < 0) return invalid_value(value, expected);
    return static_cast<std::uint64_t>(*signed_count);
  }
  return invalid_type(value, expected);
}

Result<std::uint16_t> JsonReader<std::uint16_t>::read(const JsonValue& value) {
  constexpr std::string_view expected = "u16";
  if (const auto* count = std::get_if<std::uint64_t>(&value.data)) {
    // For example, 65536 is the right kind but too large, so it is reported as an invalid value
    // "expected u16".
    if (*count > std::numeric_limits<std::uint16_t>::max()) return invalid_value(value, expected);
    return static_cast<std::uint16_t>(*count);
  }
  // Every std::int64_t in a JsonValue is negative.
  if (std::holds_alternative<std::int64_t>(value.data)) return invalid_value(value, expected);
  return invalid_type(value, expected);
}

Result<platform::LocalDateTime> JsonReader<platform::LocalDateTime>::read(const JsonValue& value) {
  const auto* text = std::get_if<std::string>(&value.data);
  if (text == nullptr) {
    return invalid_type(value, "a formatted date and time string or a unix timestamp");
  }
  // Parsing comes before the offset shift, because on_this_machine needs an already parsed time;
  // each failure is reported with its own error text.
  Result<platform::LocalDateTime, DateTimeError> written = parse_date_time(*text);
  if (!written.ok()) return plain_error(std::string(date_time_error_text(written.error())));
  Result<platform::LocalDateTime, DateTimeError> here = on_this_machine(*written);
  if (!here.ok()) return plain_error(std::string(date_time_error_text(here.error())));
  return *here;
}

}  // namespace twinsift::json
