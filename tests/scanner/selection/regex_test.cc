/*
 * Tests regex_escape, the literal prefix computed by prefixed_regex_new, prefix_may_match,
 * fold_case, and PrefixedRegex matching. The literal prefix is text that every match must begin
 * with, lower-cased when case-insensitive. prefix_may_match uses it to decide whether a partial
 * path could still lead to a match. Compilation follows RE2 syntax, so lookaround and
 * back-references are refused, as are programs above a 10 MiB size limit.
 */
#include "scanner/selection/regex.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace twinsift::scanner {
namespace {

// Compiles text with prefixed_regex_new and puts the error message in the failure report if it
// fails.
PrefixedRegex compiled(std::string_view text, bool case_insensitive = false) {
  Result<PrefixedRegex> regex = prefixed_regex_new(text, case_insensitive);
  EXPECT_TRUE(regex.ok()) << text << ": " << (regex.ok() ? "" : regex.error().message);
  return std::move(*regex);
}

// The round trip shows that escaping is complete for this text: wrapped in anchors, the escaped
// form matches the text and nothing longer.
TEST(RegexEscape, EscapesExactlyTheEighteenSpecialCharacters) {
  EXPECT_EQ(regex_escape("#$&()*+-.?[\\]^{|}~"),
            "\\#\\$\\&\\(\\)\\*\\+\\-\\.\\?\\[\\\\\\]\\^\\{\\|\\}\\~");
  EXPECT_EQ(regex_escape("az AZ 09 /:,!@%'\"<>=;`_ é"), "az AZ 09 /:,!@%'\"<>=;`_ é");
  // Every escaped text matches itself, and only itself.
  const std::string text = "C:\\Work (1)\\a+b.[x]{y}|^$~#&-?*";
  const PrefixedRegex regex = compiled(fmt::format("^{}$", regex_escape(text)));
  EXPECT_TRUE(regex.matches_whole(text));
  EXPECT_FALSE(regex.matches_whole(text + "x"));
}

struct PrefixCase {
  std::string_view text;
  bool case_insensitive;
  std::string_view prefix;
};

// The prefix stops before any character a quantifier can drop or repeat. In "^ab?c" the "b" is
// optional, so only "a" remains. In "^ab+c" one "b" is certain, giving "ab". A class, a class
// escape or a top-level alternative ends the prefix at once. A case-insensitive prefix is
// lower-cased.
TEST(RegexLiteralPrefix, StopsWhereMatchesMayDiverge) {
  const PrefixCase cases[] = {
      {R"(^C:\\Users\\.*)", false, R"(C:\Users\)"},
      {"^ab?c", false, "a"},
      {"^ab+c", false, "ab"},
      {R"(^[a-z]:\\x)", false, ""},
      {R"(^\d+)", false, ""},
      {R"(^a\.b)", false, "a.b"},
      {"^ABC", true, "abc"},
      {"^abc", false, "abc"},
      {"^abc$", false, "abc"},
      {"^", false, ""},
      {"^ab*", false, "a"},
      {"^a(b)", false, "a"},
      {"^a{2}b", false, "a"},
      {R"(^a\\?)", false, "a"},
      {R"(^/home/[^/]*)", false, "/home/"},
      {"^aé?", false, "a"},
      {"^éa", true, "éa"},
      {"^ÀÉ", true, "àé"},
      // Sound where a literal walk alone would claim too much.
      {"^ab{0}", false, "a"},
      {"^ab{0,3}c", false, "a"},
      {"^ab{,3}", false, "ab"},  // not a repetition for RE2: a literal "{"
      {"^a|b", false, ""},
      {"^ab(c)|d", false, ""},
      {"^a(b|c)", false, "a"},
      {"^a[|]b", false, "a"},
      {R"(^a\|b)", false, "a|b"},
      {R"(^a\Q(\E|b)", false, ""},
      {R"(^a\012)", false, "a"},  // octal character code
  };
  for (const PrefixCase& c : cases) {
    EXPECT_EQ(compiled(c.text, c.case_insensitive).literal_prefix, c.prefix) << c.text;
  }
}

// Each subject shows why the shorter prefix is needed. "^ab{0}" matches "a" alone, and "^a|b"
// matches "b", which shares no leading letter with "a".
TEST(RegexLiteralPrefix, EveryMatchBeginsWithThePrefix) {
  const std::pair<std::string_view, std::string_view> matches[] = {
      {"^ab{0}", "a"}, {"^ab{0,3}c", "ac"}, {"^a|b", "b"}, {"^ab(c)|d", "d"}, {"^ab?c", "ac"},
  };
  for (const auto& [text, subject] : matches) {
    const PrefixedRegex regex = compiled(text);
    EXPECT_TRUE(regex.matches_whole(subject)) << text;
    EXPECT_TRUE(std::string_view(subject).starts_with(regex.literal_prefix)) << text;
  }
}

// A text passes if it is a leading part of the prefix or begins with it. So "", "C" and "C:\" are
// on the way to "C:\Users\", and deeper folders lie below it. With an empty prefix every text
// passes.
TEST(PrefixMayMatch, AcceptsTextsOnTheWayToThePrefixAndBelowIt) {
  const PrefixedRegex regex = compiled(R"(^C:\\Users\\.*$)");
  ASSERT_EQ(regex.literal_prefix, R"(C:\Users\)");
  for (std::string_view text : {R"(C:\)", R"(C:\Users\)", R"(C:\Users\bob\)", "", "C"}) {
    EXPECT_TRUE(prefix_may_match(regex, text)) << text;
  }
  for (std::string_view text : {R"(C:\Windows\)", R"(D:\)", R"(c:\users\)"}) {
    EXPECT_FALSE(prefix_may_match(regex, text)) << text;
  }
  EXPECT_TRUE(prefix_may_match(compiled(R"(^\d+$)"), "anything"));
}

// Both the prefix and the text are case-folded before they are compared.
TEST(PrefixMayMatch, CaseInsensitiveFoldsBothSides) {
  const PrefixedRegex users = compiled(R"(^c:\\users\\.*$)", true);
  EXPECT_TRUE(prefix_may_match(users, R"(C:\USERS\Bob\)"));
  EXPECT_FALSE(prefix_may_match(users, R"(C:\Windows\)"));

  // A final sigma lower-cases differently from a medial one; the engine treats them as equal,
  // and so must the prefix test, or a folder holding matches would be skipped.
  const PrefixedRegex greek = compiled(R"(^/οδοσ/.*$)", true);
  ASSERT_TRUE(greek.matches_whole("/ΟΔΟΣ/a"));
  EXPECT_TRUE(prefix_may_match(greek, "/οδος/"));
  EXPECT_TRUE(prefix_may_match(greek, "/ΟΔΟΣ/"));
  EXPECT_FALSE(prefix_may_match(greek, "/οδοι/"));
}

// Full mappings can change length: "İ" folds to two characters, so a folded text can be longer
// than its source.
TEST(FoldCase, UsesFullUnicodeMappings) {
  EXPECT_EQ(fold_case("ABC"), "abc");
  EXPECT_EQ(fold_case("ÄÖÜ"), "äöü");
  EXPECT_EQ(fold_case("İ"), "i\u0307");  // one character becomes two
  EXPECT_EQ(fold_case("ΟΔΟΣ"), fold_case("οδοσ"));
  EXPECT_EQ(fold_case(""), "");
}

// matches_whole needs the match to span the whole text, while matches_start needs only its
// beginning. "." does not match a line feed.
TEST(PrefixedRegex, MatchesWholeTextOrALeadingPart) {
  const PrefixedRegex whole = compiled("^ab$");
  EXPECT_TRUE(whole.matches_whole("ab"));
  EXPECT_FALSE(whole.matches_whole("abc"));
  EXPECT_FALSE(whole.matches_whole("xab"));
  EXPECT_EQ(whole.text(), "^ab$");

  const PrefixedRegex start = compiled("^ab");
  EXPECT_TRUE(start.matches_start("abc"));
  EXPECT_TRUE(start.matches_start("ab"));
  EXPECT_FALSE(start.matches_start("xab"));
  EXPECT_FALSE(start.matches_start("a"));
  // "$" matches only at the very end, not before a final line feed.
  EXPECT_FALSE(whole.matches_whole("ab\n"));
  EXPECT_FALSE(compiled("^a.b$").matches_whole("a\nb"));
}

// Letter classes and case folding cover characters beyond ASCII, including the capital sharp s.
TEST(PrefixedRegex, IsUnicodeAware) {
  EXPECT_TRUE(compiled("^.$").matches_whole("é"));
  EXPECT_TRUE(compiled(R"(^\pL+$)").matches_whole("Straße"));
  EXPECT_TRUE(compiled("^straße$", true).matches_whole("STRAẞE"));
  EXPECT_FALSE(compiled("^straße$").matches_whole("STRAẞE"));
}

// Syntax errors carry the engine's own message, never the size-limit text, so the two kinds of
// failure can be told apart.
TEST(PrefixedRegexNew, RefusesWhatTheDialectLacks) {
  for (std::string_view text : {"^(?!x)", "^(?=x)", "^(?<=x)a", R"(^(a)\1)", "^[]", "^a\\", "^("}) {
    const Result<PrefixedRegex> regex = prefixed_regex_new(text, false);
    ASSERT_FALSE(regex.ok()) << text;
    EXPECT_FALSE(regex.error().message.empty()) << text;
    EXPECT_EQ(regex.error().message.find("size limit"), std::string::npos) << text;
  }
}

TEST(PrefixedRegexNew, RefusesProgramsOverTheSizeLimit) {
  // About 1,200 instructions per letter class: far beyond 10 MiB for a thousand of them.
  const Result<PrefixedRegex> huge = prefixed_regex_new(R"(^\pL{1000}$)", false);
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().message, "Compiled regex exceeds size limit of 10485760 bytes.");
  EXPECT_TRUE(prefixed_regex_new(R"(^\pL{50}$)", true).ok());
}

// Builds "^" followed by the given number of copies of "[ab]{1000}", so each unit adds one
// thousand single-character class steps.
std::string byte_steps(int thousands) {
  std::string text = "^";
  for (int i = 0; i < thousands; ++i) text += "[ab]{1000}";
  return text;
}

TEST(PrefixedRegexNew, SizeLimitIsAboutTenMebibytesOfProgram) {
  // One 8-byte instruction per step: 1,250,000 steps are about 9.5 MiB, 1,350,000 about 10.3.
  EXPECT_TRUE(prefixed_regex_new(byte_steps(1250), false).ok());
  const Result<PrefixedRegex> over = prefixed_regex_new(byte_steps(1350), false);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "Compiled regex exceeds size limit of 10485760 bytes.");
}

}  // namespace
}  // namespace twinsift::scanner
