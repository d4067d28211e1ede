#include "base/visible_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace twinsift::base {
namespace {

using namespace std::string_literals;

// Hostile texts as they reach a log line: each control, direction override, invisible character
// and stray byte is written as a visible escape; letters of any script pass as they are.
TEST(VisibleText, EscapesEveryCharacterThatWouldHideOrBreakALine) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain text (a) [b] {c}", "plain text (a) [b] {c}"},
      {"Grüße 日本 ✓ \xF0\x9F\x98\x80", "Grüße 日本 ✓ \xF0\x9F\x98\x80"},
      {"two\nlines", R"(two\nlines)"},
      {"over\rwritten", R"(over\rwritten)"},
      {"tab\there", R"(tab\there)"},
      {"nul\0here"s, R"(nul\x00here)"},
      {"\x1b[31mred\x1b[0m", R"(\x1b[31mred\x1b[0m)"},
      {"bell\x07 del\x7f", R"(bell\x07 del\x7f)"},
      {"back\\slash\\n", R"(back\\slash\\n)"},
      {"invoice\u202Efdp.exe", R"(invoice\u202efdp.exe)"},
      {"\u2066isolate\u2069 \u200Bzero \uFEFFbom", R"(\u2066isolate\u2069 \u200bzero \ufeffbom)"},
      {"next\xC2\x85line sep\u2028 para\u2029", R"(next\u0085line sep\u2028 para\u2029)"},
      {"tag\U000E0001", R"(tag\U000e0001)"},
      {"caf\xE9", R"(caf\xe9)"},
      {"cut\xE2\x82", R"(cut\xe2\x82)"},
      {"\xFF\xFE", R"(\xff\xfe)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(visible_text(c.text), c.shown);
  }
}

// The log and the page show a name by one rule: the cases both are held to, and how each shows
// them (the page's tests read the same file).
TEST(VisibleText, ShowsTheSharedCasesAsThePageDoes) {
  std::ifstream file(TWINSIFT_SHARED_CASES_DIR "/visible_text_cases.json");
  ASSERT_TRUE(file.is_open());
  const nlohmann::json table = nlohmann::json::parse(file);
  ASSERT_GE(table.at("cases").size(), 30u);
  for (const nlohmann::json& c : table.at("cases")) {
    SCOPED_TRACE(c.at("what").get<std::string>());
    const std::string shown = c.value("log", c.at("shown").get<std::string>());
    EXPECT_EQ(visible_text(c.at("input").get<std::string>()), shown);
  }
  ASSERT_GE(table.at("bytes").size(), 3u);
  for (const nlohmann::json& c : table.at("bytes")) {
    SCOPED_TRACE(c.at("what").get<std::string>());
    const std::string hex = c.at("hex").get<std::string>();
    std::string bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
      bytes.push_back(static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16)));
    }
    EXPECT_EQ(visible_text(bytes), c.at("shown").get<std::string>());
  }
}

// A message the program composed keeps its line feeds and the escapes made earlier; anything
// raw that slipped into it is still escaped.
TEST(VisibleText, ComposedTextKeepsItsLayoutAndEscapesTheRest) {
  std::string out;
  const std::string text = "dedupe [\n    \"a\\nb\",\n]\x1b \u202E";
  EXPECT_EQ(append_visible(out, text, VisibleMode::kComposed), text.size());
  EXPECT_EQ(out, "dedupe [\n    \"a\\nb\",\n]\\x1b \\u202e");
}

// A limited append stops before the first character or escape that does not fit whole.
TEST(VisibleText, LimitNeverCutsACharacterOrAnEscape) {
  const struct {
    std::string text;
    std::size_t max_added;
    std::size_t taken;
    std::string shown;
  } cases[] = {
      {"abcdef", 4, 4, "abcd"},
      {"ab\x1b"
       "c",
       5, 2, "ab"},
      {"ab\x1b"
       "c",
       6, 3, R"(ab\x1b)"},
      {"aü", 2, 1, "a"},
      {"aü", 3, 3, "aü"},
      {"x\u202E", 6, 1, "x"},
      {"", 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    std::string out = "head:";
    EXPECT_EQ(append_visible(out, c.text, VisibleMode::kExternal, c.max_added), c.taken);
    EXPECT_EQ(out, "head:" + c.shown);
  }
}

}  // namespace
}  // namespace twinsift::base
