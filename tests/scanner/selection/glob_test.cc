/*
 * Checks how translate_glob turns glob text into regular-expression text for each path style, and
 * how parse_glob_pattern compiles that translation into a CompiledPattern or reports it in an
 * error. The translation cases fix the rules. "*" and "?" stay within one component and "**"
 * crosses the separator. Both "/" and "\" become the style's separator. "{}" and "@()"-style
 * groups become regex groups, and "^" escapes the next character. Any construct left open is kept
 * as literal text. The refused cases show that the error carries the translated text, not the
 * glob.
 */
#include "scanner/selection/glob.h"

#include <gtest/gtest.h>

#include <string_view>

#include "scanner/selection/pattern.h"

namespace twinsift::scanner {
namespace {

// One glob and the exact regex text that translate_glob must return for it, so the cases can be
// written inline as pairs of literals.
struct TranslationCase {
  std::string_view glob;
  std::string_view regex;
};

// Stops at the first glob that fails to translate, because the value of a failed Result cannot be
// compared. Each failure message names the glob.
void expect_translations(PathStyle style, std::initializer_list<TranslationCase> cases) {
  for (const TranslationCase& c : cases) {
    const Result<std::string> regex = translate_glob(c.glob, style);
    ASSERT_TRUE(regex.ok()) << c.glob;
    EXPECT_EQ(*regex, c.regex) << c.glob;
  }
}

// Windows style uses a backslash separator, so "*" becomes "[^\\]*". Both "/" and "\" in the glob
// become an escaped backslash. In "{a^,b,c}" the "^," is a literal comma, giving "(a,b|c)". In
// "{a" the brace is never closed, so it is escaped and kept as text. "!(x)" becomes a negative
// lookahead, which the compile step later refuses.
TEST(GlobTranslation, WindowsStyle) {
  expect_translations(PathStyle::kWindows,
                      {
                          {"*.txt", R"([^\\]*\.txt)"},
                          {"**/*.bak", R"(.*\\[^\\]*\.bak)"},
                          {"file?.log", R"(file[^\\]\.log)"},
                          {"C:/Users", R"(C:\\Users)"},
                          {R"(C:\Users)", R"(C:\\Users)"},
                          {"", ""},
                          // Alternatives.
                          {"{a,b}", "(a|b)"},
                          {"{a,}", "(a|)"},
                          {"{a,,b}", "(a||b)"},
                          {"{,a}", R"(\{,a\})"},  // the first alternative may not be empty
                          {"{a(b,c}", R"((a\(b|c))"},
                          {"{a^,b,c}", "(a,b|c)"},
                          {"{a,{b,c}}", "(a|(b|c))"},
                          {"{a", R"(\{a)"},
                          {"{a,b", R"(\{a,b)"},
                          {"{*.jpg,*.png}", R"(([^\\]*\.jpg|[^\\]*\.png))"},
                          // Extended groups.
                          {"@(x|y)z", "(x|y)z"},
                          {"*(ab)", "(ab)*"},
                          {"?(a|b)", "(a|b)?"},
                          {"+(a|)", "(a|)+"},
                          {"!(x)", "(?!x)"},
                          {"@(a,{b,c})", "(a,(b|c))"},
                          {"@(a|*(b|c))", "(a|(b|c)*)"},
                          {"@({a,b}|c)", "((a|b)|c)"},
                          {"@()", R"(@\(\))"},
                          {"?(a", R"([^\\]\(a)"},
                          {"*(a", R"([^\\]*\(a)"},
                          // Classes.
                          {"[!0-9]", "[^0-9]"},
                          {"[a-z]*", R"([a-z][^\\]*)"},
                          {"[]", "[]"},
                          {"[!]", "[^]"},
                          {"[abc", R"(\[abc)"},
                          {"[.*]", "[.*]"},
                          // Escapes and literals.
                          {"a^*b", R"(a\*b)"},
                          {"^/", "/"},
                          {"a^", R"(a\^)"},
                          {"^", R"(\^)"},
                          {"^é", "é"},
                          {"~#&-$", R"(\~\#\&\-\$)"},
                          {"é*", R"(é[^\\]*)"},
                          {"a)b,c}|", R"(a\)b,c\}\|)"},
                      });
}

TEST(GlobTranslation, PosixStyleSeparatorNeedsNoEscape) {
  expect_translations(PathStyle::kPosix, {
                                             {"*.txt", R"([^/]*\.txt)"},
                                             {"**/*.bak", R"(.*/[^/]*\.bak)"},
                                             {"/home/?", "/home/[^/]"},
                                             {"/proc/**", "/proc/.*"},
                                             {"{a,b}/c", "(a|b)/c"},
                                             {"@(x|y/z)", "(x|y/z)"},
                                         });
}

// The compiled source is the translation, matched against the whole text. "a\b.txt" is refused
// because "[^\\]*" cannot cross the separator. "b.txt.doc" is refused because the end is anchored.
// The second pattern shows the case-insensitive flag reaching both "JPG" and "PNG".
TEST(GlobPattern, CompilesItsTranslation) {
  const Result<CompiledPattern, PatternError> txt =
      parse_glob_pattern("*.txt", false, PathStyle::kWindows);
  ASSERT_TRUE(txt.ok());
  EXPECT_EQ(txt->source, R"([^\\]*\.txt)");
  EXPECT_TRUE(txt->matches("b.txt"));
  EXPECT_FALSE(txt->matches(R"(a\b.txt)"));
  EXPECT_FALSE(txt->matches("b.txt.doc"));

  const Result<CompiledPattern, PatternError> native =
      parse_glob_pattern("**/*.{JPG,png}", true, PathStyle::kPosix);
  ASSERT_TRUE(native.ok());
  EXPECT_TRUE(native->matches("/home/a/b.jpg"));
  EXPECT_TRUE(native->matches("/home/a/b.PNG"));
  EXPECT_FALSE(native->matches("/home/a/b.gif"));
  EXPECT_FALSE(native->matches("b.jpg"));  // "**/" needs a separator
}

// These globs translate but do not compile. The error's input is the regex text that was sent to
// the engine, not the glob, and cause holds the engine's reason.
TEST(GlobPattern, RefusedTranslationsReportTheTranslation) {
  struct ErrorCase {
    std::string_view glob;
    std::string_view input;
  };
  const ErrorCase cases[] = {
      {"!(x)", "(?!x)"},
      {"[]", "[]"},
      {"[!]", "[^]"},
      {"[z-a]", "[z-a]"},
      // The escaped final "$" is taken for an end anchor, leaving a lone backslash.
      {"*.$", R"([^\\]*\.\)"},
  };
  for (const ErrorCase& c : cases) {
    const Result<CompiledPattern, PatternError> pattern =
        parse_glob_pattern(c.glob, false, PathStyle::kWindows);
    ASSERT_FALSE(pattern.ok()) << c.glob;
    EXPECT_EQ(pattern.error().input, c.input) << c.glob;
    EXPECT_FALSE(pattern.error().cause.empty()) << c.glob;
  }
  const Result<CompiledPattern, PatternError> lookahead =
      parse_glob_pattern("!(x)", false, PathStyle::kWindows);
  // The message quotes the translation "(?!x)", not the glob "!(x)".
  EXPECT_TRUE(lookahead.error().message().starts_with("Failed to compile pattern '(?!x)': "));
}

}  // namespace
}  // namespace twinsift::scanner
