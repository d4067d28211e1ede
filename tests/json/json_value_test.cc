/*
 * Checks parse_json on the points callers rely on: objects keep every member in text order,
 * repeated names included; each number keeps an integer or floating kind by its spelling and size;
 * refused text gives one message with line and column; and nesting is bounded. Each case parses a
 * text and compares either the resulting data or the error message.
 */
#include "json/json_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace twinsift::json {
namespace {

TEST(JsonValue, ObjectsKeepMemberOrderAndRepeatedNames) {
  const Result<JsonValue> parsed = parse_json(R"( {"b": 1, "a": [true, null], "b": "x"} )");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  // The object is a list of name and value pairs, so both "b" members stay, each in its own place.
  const JsonObject expected = {
      {"b", JsonValue{std::uint64_t{1}}},
      {"a", JsonValue{JsonArray{JsonValue{true}, JsonValue{nullptr}}}},
      {"b", JsonValue{std::string("x")}},
  };
  EXPECT_EQ(*parsed, JsonValue{expected});
}

TEST(JsonValue, NumbersKeepTheirKind) {
  struct Case {
    const char* text;
    JsonValue::Data value;
  };
  // Non-negative integers are unsigned, and "-0" becomes unsigned 0. One past the unsigned 64-bit
  // maximum falls back to double, and negative integers are signed down to the int64 minimum. Any
  // fraction or exponent gives a double, even "1.0" and "2e3".
  const Case cases[] = {
      {"0", std::uint64_t{0}},
      {"-0", std::uint64_t{0}},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", 18446744073709551616.0},
      {"-1", std::int64_t{-1}},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"1.5", 1.5},
      {"1.0", 1.0},
      {"2e3", 2000.0},
  };
  for (const Case& c : cases) {
    const Result<JsonValue> parsed = parse_json(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed->data, c.value) << c.text;
  }
}

TEST(JsonValue, RefusesWhatIsNotOneJsonTextSayingWhereWithoutTheExceptionId) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Line and column count from 1, and the column points at the offending token. A number too large
  // for a double gets a shorter message that quotes the whole literal, with no position.
  const Case cases[] = {
      {"",
       "parse error at line 1, column 1: syntax error while parsing value - unexpected end of "
       "input; expected '[', '{', or a literal"},
      {"[1,]",
       "parse error at line 1, column 4: syntax error while parsing value - unexpected "
       "']'; expected '[', '{', or a literal"},
      {"{\"a\" 1}",
       "parse error at line 1, column 6: syntax error while parsing object separator "
       "- unexpected number literal; expected ':'"},
      {"1 2",
       "parse error at line 1, column 3: syntax error while parsing value - unexpected "
       "number literal; expected end of input"},
      {"\"\xff\"",
       "parse error at line 1, column 2: syntax error while parsing value - invalid "
       "string: ill-formed UTF-8 byte; last read: '\"\xff'"},
      {"1e400", "number overflow parsing '1e400'"},
  };
  for (const Case& c : cases) {
    const Result<JsonValue> parsed = parse_json(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

TEST(JsonValue, NestingIsLimited) {
  const auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  // Exactly kJsonMaxDepth levels of arrays still parse, while 100'000 levels are refused with a
  // message rather than parsed.
  EXPECT_TRUE(parse_json(nested(kJsonMaxDepth)).ok());
  const Result<JsonValue> too_deep = parse_json(nested(100'000));
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.error().message, "recursion limit exceeded");
}

}  // namespace
}  // namespace twinsift::json
