#include "json/json_canonical.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "json/json_value.h"
#include "json/json_value_text.h"

namespace twinsift::json {
namespace {

// The tree's answer is the rule: the text the store kept before it kept texts.
std::string by_tree(const std::string& text) {
  const Result<JsonValue> parsed = parse_json(text);
  return parsed ? json_value_text(*parsed) : "error: " + parsed.error().message;
}

std::string by_pass(const std::string& text) {
  const Result<std::string> canonical = canonical_json(text);
  return canonical ? *canonical : "error: " + canonical.error().message;
}

TEST(CanonicalJson, WritesWhatTheTreeWrites) {
  const std::vector<std::string> cases = {
      // already canonical
      R"({"a":[1,-2,true,false,null,"x"],"b":{}})",
      R"([])",
      R"("h\u00e9")",
      R"("tab\there \"q\" back\\ \u001f \u007f")",
      "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"",
      // white space anywhere
      " { \"a\" : [ 1 , 2 ] ,\n\t\"b\" : { } } \r\n",
      // escapes the writer writes otherwise
      R"("\u0041\/\u00E9\u20ac\ud83d\ude00\u001F\u000a\u0008")",
      // numbers
      "-0",
      "0",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "1.5",
      "1.50",
      "1e2",
      "1E+2",
      "-1.25e-3",
      "0.1",
      "1e400",
      "1e-400",
      "123456789012345678901234567890",
      // repeated names and member order
      R"({"b":1,"a":2,"b":3})",
      // errors
      "",
      "  ",
      "{",
      "[1,]",
      "{\"a\"}",
      "01",
      "1.",
      "-",
      "tru",
      "\"\\x\"",
      "\"a",
      "[1] 2",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\xc0\xaf\"",
      "\"\xed\xa0\x80\"",
      "\"\xf4\x90\x80\x80\"",
      "\"\x01\"",
      "{\"a\":1,}",
      "nul",
      "[\"\xe2\x82\"]",
      std::string(129, '[') + std::string(129, ']'),
      std::string(128, '[') + std::string(128, ']'),
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(by_pass(text), by_tree(text)) << text;
  }
}

TEST(CanonicalJson, TellsWhetherTheTextChanged) {
  const struct {
    std::string text;
    bool changed;
  } cases[] = {
      {R"({"a":[1,"b"]})", false},
      {R"({"a": [1,"b"]})", true},
      {"-0", true},
      {R"("\u0041")", true},
      {"1.5", false},
      {"1.50", true},
  };
  for (const auto& c : cases) {
    bool changed = !c.changed;
    ASSERT_TRUE(canonical_json(c.text, &changed).ok()) << c.text;
    EXPECT_EQ(changed, c.changed) << c.text;
  }
}

// Random texts built from JSON's pieces, valid or not, agree with the tree as well.
TEST(CanonicalJson, AgreesWithTheTreeOnRandomTexts) {
  const std::vector<std::string> pieces = {"{",
                                           "}",
                                           "[",
                                           "]",
                                           ",",
                                           ":",
                                           " ",
                                           "\"k\"",
                                           "\"\\n\"",
                                           "\"\\u00e9\"",
                                           "\"\xc3\xa9\"",
                                           "0",
                                           "-0",
                                           "12",
                                           "-7",
                                           "1.0",
                                           "2e3",
                                           "true",
                                           "null",
                                           "\"\\ud83d\\ude00\"",
                                           "\"a\\\"b\""};
  std::mt19937 random(24);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(1, 12);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int i = length(random); i > 0; --i) text += pieces[pick(random)];
    ASSERT_EQ(by_pass(text), by_tree(text)) << text;
  }
}

// Long strings are read eight bytes at a time: a byte that ends the plain run must be found
// wherever it falls in a word, also in the last bytes of a text too short for a whole word.
TEST(CanonicalJson, FindsEveryByteThatEndsAPlainRunWhereverItFalls) {
  const std::vector<std::string> specials = {
      "\"",                    // the string's end
      "\\\"",                  // an escaped quote
      "\\\\",                  // an escaped backslash
      "\\u0041",               // an escape the writer writes otherwise
      "\\/",                   // likewise
      std::string(1, '\x1f'),  // a raw control character: an error
      std::string(1, '\0'),    // likewise
      "\xc3\xa9",              // UTF-8
      "\xff",                  // a byte no UTF-8 holds: an error
      "\x7f",                  // the last plain byte
      " ",                     // the first plain byte
  };
  for (const std::string& special : specials) {
    for (std::size_t before = 0; before < 18; ++before) {
      for (std::size_t after : {0u, 3u, 9u}) {
        const std::string inside =
            std::string(before, 'a') + special + std::string(after, '~') + "\"";
        const std::string string = "\"" + inside;
        ASSERT_EQ(by_pass(string), by_tree(string)) << before << " " << special;
        const std::string object = R"({"k":)" + string + R"(,"n":[1,"x"]})";
        ASSERT_EQ(by_pass(object), by_tree(object)) << before << " " << special;
        const std::string canonical = by_tree(object);
        if (canonical.starts_with("error")) continue;
        const std::vector<CanonicalMember> members = canonical_members(canonical);
        ASSERT_EQ(members.size(), 2u) << canonical;
        EXPECT_EQ(members[0].value, by_tree(string)) << canonical;
        EXPECT_EQ(members[1].value, R"([1,"x"])") << canonical;
      }
    }
  }
}

TEST(CanonicalJson, SplitsObjectsAndArrays) {
  const std::string object = R"({"a":[1,{"b":"],}"}],"c\"":"x,y","d":{},"e":2})";
  const std::vector<CanonicalMember> members = canonical_members(object);
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[0].name, R"("a")");
  EXPECT_EQ(members[0].value, R"([1,{"b":"],}"}])");
  EXPECT_EQ(members[1].name, R"("c\"")");
  EXPECT_EQ(members[1].value, R"("x,y")");
  EXPECT_EQ(members[2].value, "{}");
  EXPECT_EQ(members[3].value, "2");

  EXPECT_EQ(canonical_elements(R"([1,"a\\",[2,3],{"x":[]},null])"),
            (std::vector<std::string_view>{"1", R"("a\\")", "[2,3]", R"({"x":[]})", "null"}));
  EXPECT_TRUE(canonical_elements("[]").empty());
  EXPECT_TRUE(canonical_elements(R"({"a":1})").empty());
  EXPECT_TRUE(canonical_members("[1]").empty());
  EXPECT_TRUE(canonical_members("{}").empty());
}

}  // namespace
}  // namespace twinsift::json
