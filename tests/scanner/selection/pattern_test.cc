/*
 * Tests how compile_regex_pattern turns regex text into a CompiledPattern. It strips leading "^"
 * and trailing "$", keeps the rest as source, and compiles an anchored whole-text form and a
 * prefix form, each carrying the case flag. matches tests the whole text and matches_leading_part
 * only its beginning. A failure returns a PatternError holding the text that reached the engine
 * and the engine's cause. compile_patterns handles a list in regex or glob mode, while
 * pattern_from_literal and pattern_concat build escaped literal patterns and joined patterns.
 */
#include "scanner/selection/pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace twinsift::scanner {
namespace {

// Compiles regex text and puts the error message in the failure report if it fails.
CompiledPattern regex_pattern(std::string_view text, bool case_insensitive = false) {
  Result<CompiledPattern, PatternError> pattern = compile_regex_pattern(text, case_insensitive);
  EXPECT_TRUE(pattern.ok()) << text << ": " << (pattern.ok() ? "" : pattern.error().message());
  return std::move(*pattern);
}

// Repeated anchors are all stripped, so "^^abc$$" keeps "abc" as its source and "^$" strips to
// empty. The empty pattern matches only empty text as a whole, yet its prefix form matches any
// text.
TEST(CompileRegexPattern, StripsAnchorsAndCompilesBothForms) {
  const CompiledPattern abc = regex_pattern("^^abc$$");
  EXPECT_EQ(abc.source, "abc");
  EXPECT_EQ(abc.anchored.text(), "^abc$");
  EXPECT_EQ(abc.prefix_regex.text(), "^abc");
  EXPECT_EQ(abc.anchored.literal_prefix, "abc");
  EXPECT_TRUE(abc.matches("abc"));
  EXPECT_FALSE(abc.matches("abcd"));
  EXPECT_TRUE(abc.matches_leading_part("abcd"));
  EXPECT_FALSE(abc.matches_leading_part("xabc"));

  const CompiledPattern empty = regex_pattern("");
  EXPECT_EQ(empty.source, "");
  EXPECT_TRUE(empty.matches(""));
  EXPECT_FALSE(empty.matches("a"));
  EXPECT_TRUE(empty.matches_leading_part("anything"));
  EXPECT_TRUE(empty.matches_leading_part(""));
  EXPECT_EQ(regex_pattern("^$").source, "");
}

TEST(CompileRegexPattern, TopLevelAlternativesStillCoverTheWholeText) {
  // "^a|b$" read as a search would accept any text beginning with "a" or ending with "b".
  const CompiledPattern pattern = regex_pattern("a|b");
  EXPECT_TRUE(pattern.matches("a"));
  EXPECT_TRUE(pattern.matches("b"));
  EXPECT_FALSE(pattern.matches("ab"));
  EXPECT_FALSE(pattern.matches("xb"));
  EXPECT_TRUE(pattern.matches_leading_part("bx"));
  EXPECT_FALSE(pattern.matches_leading_part("xa"));
  EXPECT_EQ(pattern.anchored.literal_prefix, "");
}

// The flag is stored on both compiled forms. Without it, the lower-case pattern refuses
// "C:\Users".
TEST(CompileRegexPattern, CaseInsensitiveOption) {
  const CompiledPattern pattern = regex_pattern(R"(c:\\users\\.*)", true);
  EXPECT_TRUE(pattern.matches(R"(C:\Users\x)"));
  EXPECT_TRUE(pattern.anchored.case_insensitive);
  EXPECT_TRUE(pattern.prefix_regex.case_insensitive);
  EXPECT_FALSE(regex_pattern(R"(c:\\users\\.*)").matches(R"(C:\Users\x)"));
}

struct ErrorCase {
  std::string_view text;
  std::string_view input;
  std::string_view cause;  // empty: the engine's wording, whatever it is
};

// Each error's input is the source after anchor stripping, so "^(?!x)$" reports "(?!x)".
// Lookahead, unclosed groups, empty classes and back-references are refused by the engine. The
// size-limit message is the only wording the test fixes.
TEST(CompileRegexPattern, ReportsTheSourceAndTheEnginesMessage) {
  const ErrorCase cases[] = {
      {"(?!x)", "(?!x)", ""},
      {"^(?!x)$", "(?!x)", ""},
      {"(", "(", ""},
      {"[]", "[]", ""},
      {R"((a)\1)", R"((a)\1)", ""},
      // An escaped final "$" is stripped as if it were an anchor: the leading-part form then
      // ends in a lone backslash.
      {R"(a\$)", R"(a\)", ""},
      {R"(\pL{1000})", R"(\pL{1000})", "Compiled regex exceeds size limit of 10485760 bytes."},
  };
  for (const ErrorCase& c : cases) {
    const Result<CompiledPattern, PatternError> pattern = compile_regex_pattern(c.text, false);
    ASSERT_FALSE(pattern.ok()) << c.text;
    EXPECT_EQ(pattern.error().input, c.input) << c.text;
    if (!c.cause.empty()) {
      EXPECT_EQ(pattern.error().cause, c.cause);
    }
    EXPECT_FALSE(pattern.error().cause.empty()) << c.text;
  }
}

// message() puts the input in single quotes and appends the cause. debug_string() escapes quotes
// and backslashes in both fields. The brace list gives cause first, then input.
TEST(PatternError, DisplayAndDebugForms) {
  const Result<CompiledPattern, PatternError> lookahead = compile_regex_pattern("(?!x)", false);
  ASSERT_FALSE(lookahead.ok());
  const PatternError& error = lookahead.error();
  EXPECT_EQ(error.message(), "Failed to compile pattern '(?!x)': " + error.cause);

  const PatternError quoted{"bad \"x\"", R"(a\b)"};
  EXPECT_EQ(quoted.message(), R"(Failed to compile pattern 'a\b': bad "x")");
  EXPECT_EQ(quoted.debug_string(), R"(PatternError { cause: "bad \"x\"", input: "a\\b" })");
}

// Results keep input order with anchors stripped, so "^b$" becomes "b". The first flag picks regex
// mode when true and glob mode when false. The second flag is case-insensitivity, and the style
// applies to glob translation, which is why "(a|b)" matches "B".
TEST(CompilePatterns, KeepsOrderAndStopsAtTheFirstFailure) {
  const auto ok = compile_patterns({"a", "^b$", ""}, true, false);
  ASSERT_TRUE(ok.ok());
  ASSERT_EQ(ok->size(), 3u);
  EXPECT_EQ((*ok)[0].source, "a");
  EXPECT_EQ((*ok)[1].source, "b");
  EXPECT_EQ((*ok)[2].source, "");

  EXPECT_TRUE(compile_patterns({}, true, false)->empty());

  // "[" would fail too; only the first failure is reported.
  const auto failed = compile_patterns({"a", "(", "b", "["}, true, false);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().input, "(");

  const auto globs = compile_patterns({"*.txt", "{a,b}"}, false, true, PathStyle::kWindows);
  ASSERT_TRUE(globs.ok());
  EXPECT_EQ((*globs)[0].source, R"([^\\]*\.txt)");
  EXPECT_EQ((*globs)[1].source, "(a|b)");
  EXPECT_TRUE((*globs)[1].matches("B"));
  // In glob mode the same text is a glob: "(" is a literal.
  EXPECT_TRUE(compile_patterns({"("}, false, false).ok());
}

// The literal is escaped, so the source matches only that exact text and only case-sensitively.
// The whole literal becomes the literal prefix.
TEST(PatternFromLiteral, MatchesExactlyTheTextCaseSensitively) {
  const Result<CompiledPattern, PatternError> base = pattern_from_literal(R"(C:\Work (1)\)");
  ASSERT_TRUE(base.ok());
  EXPECT_EQ(base->source, R"(C:\\Work \(1\)\\)");
  EXPECT_TRUE(base->matches(R"(C:\Work (1)\)"));
  EXPECT_FALSE(base->matches(R"(c:\work (1)\)"));
  EXPECT_FALSE(base->matches(R"(C:\Work (1)\x)"));
  EXPECT_EQ(base->anchored.literal_prefix, R"(C:\Work (1)\)");

  const Result<CompiledPattern, PatternError> dollar = pattern_from_literal("a$");
  ASSERT_FALSE(dollar.ok());
  EXPECT_EQ(dollar.error().input, R"(a\)");
}

// The sources are joined after anchor stripping and compiled case-sensitively, even though both
// parts were case-insensitive. This is the same behaviour seen for relative selector patterns.
TEST(PatternConcat, IsCaseSensitiveWhateverItsParts) {
  const CompiledPattern work = regex_pattern(R"(C:\\Work\\)", true);
  const CompiledPattern bak = regex_pattern(R"(.*\.bak$)", true);
  const Result<CompiledPattern, PatternError> joined = pattern_concat(work, bak);
  ASSERT_TRUE(joined.ok());
  EXPECT_EQ(joined->source, R"(C:\\Work\\.*\.bak)");
  EXPECT_FALSE(joined->anchored.case_insensitive);
  EXPECT_TRUE(joined->matches(R"(C:\Work\sub\a.bak)"));
  EXPECT_FALSE(joined->matches(R"(C:\WORK\sub\a.bak)"));
  EXPECT_FALSE(joined->matches(R"(C:\Work\sub\a.BAK)"));
}

}  // namespace
}  // namespace twinsift::scanner
