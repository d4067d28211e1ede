/*
 * Checks that PatternSet answers any_matches exactly as asking each CompiledPattern on its own
 * would. The sample list mixes both case settings, a top-level alternative, a \Q quotation and a
 * glob, and the cases fix the whole-text answer for each. The set is tested in its combined form,
 * forced into one-by-one matching by a 64-byte memory limit, with one pattern at a time, empty,
 * and from eight threads.
 */
#include "scanner/selection/pattern_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace twinsift::scanner {
namespace {

// Compiles regex text and reports the text if it fails.
CompiledPattern regex(std::string_view text, bool case_insensitive) {
  Result<CompiledPattern, PatternError> pattern = compile_regex_pattern(text, case_insensitive);
  EXPECT_TRUE(pattern.ok()) << text;
  return std::move(*pattern);
}

// Compiles a POSIX-style glob and reports the text if it fails.
CompiledPattern glob(std::string_view text, bool case_insensitive) {
  Result<CompiledPattern, PatternError> pattern =
      parse_glob_pattern(text, case_insensitive, PathStyle::kPosix);
  EXPECT_TRUE(pattern.ok()) << text;
  return std::move(*pattern);
}

// Both letter-case settings, a top-level alternative (which the whole-text anchors split), a
// quotation that runs to the end of the expression, and a glob.
std::vector<CompiledPattern> mixed_patterns() {
  return {regex("/proc/.*", false), regex(R"(.*\.bak)", true), regex("a|b", false),
          regex("caf\u00e9", true), regex(R"(\Qx.y)", false),  glob("**/*.tmp", true)};
}

struct Case {
  std::string_view text;
  bool expected;
};

// "/PROC/1" fails because only the ".bak" and glob patterns ignore case. "ab" fails because each
// side of "a|b" must cover the whole text. "x.y$" matches because the "$" added as an anchor falls
// inside the \Q quotation and becomes a literal, so plain "x.y" does not match.
constexpr Case kCases[] = {
    {"/proc/1/status", true},
    {"/PROC/1", false},
    {"/home/u/a.BAK", true},
    {"/home/u/a.bak.txt", false},
    {"a", true},
    {"b", true},
    {"ab", false},
    {"CAF\u00c9", true},
    {"x.y$", true},
    {"x.y", false},
    {"/tmp/A.TMP", true},
    {"/tmp/a.tmpx", false},
    {"", false},
};

// Reference answer: true when any single pattern matches the whole text.
bool any_one_by_one(const std::vector<CompiledPattern>& patterns, std::string_view text) {
  return std::ranges::any_of(patterns,
                             [text](const CompiledPattern& p) { return p.matches(text); });
}

TEST(PatternSet, AnswersAsThePatternsAskedOneByOneWhetherCombinedOrNot) {
  const std::vector<CompiledPattern> patterns = mixed_patterns();
  const PatternSet combined = PatternSet::create(patterns);
  // Too little memory for any compiled set: the patterns are asked one by one.
  const PatternSet one_by_one = PatternSet::create(patterns, 64);
  ASSERT_TRUE(combined.combined());
  ASSERT_FALSE(one_by_one.combined());
  for (const Case& c : kCases) {
    EXPECT_EQ(any_one_by_one(patterns, c.text), c.expected) << c.text;
    EXPECT_EQ(combined.any_matches(c.text), c.expected) << c.text;
    EXPECT_EQ(one_by_one.any_matches(c.text), c.expected) << c.text;
  }
}

TEST(PatternSet, EachPatternAloneMatchesWhatItMatchesInTheSet) {
  // A set of one case setting only, and each pattern on its own, for every text.
  for (const CompiledPattern& pattern : mixed_patterns()) {
    // Even a single pattern yields a combined set, so each combined matcher is compared against
    // the pattern's own answer.
    const PatternSet alone = PatternSet::create({pattern});
    ASSERT_TRUE(alone.combined()) << pattern.source;
    for (const Case& c : kCases) {
      EXPECT_EQ(alone.any_matches(c.text), pattern.matches(c.text))
          << pattern.source << " on " << c.text;
    }
  }
}

// A default-constructed set behaves like one created from no patterns, even on the empty text.
TEST(PatternSet, AnEmptySetMatchesNothing) {
  const PatternSet empty = PatternSet::create({});
  EXPECT_TRUE(empty.empty());
  EXPECT_FALSE(empty.any_matches(""));
  EXPECT_FALSE(empty.any_matches("/anything"));
  EXPECT_FALSE(PatternSet().any_matches("x"));
}

// The jthreads join when the inner block ends, so wrong is read only after every thread has
// finished. Each thread touches only its own slot.
TEST(PatternSet, ManyThreadsAskOneSetAtOnce) {
  const PatternSet set = PatternSet::create(mixed_patterns());
  std::vector<int> wrong(8, 0);
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < wrong.size(); ++t) {
      threads.emplace_back([&set, &wrong, t] {
        for (int round = 0; round < 500; ++round) {
          for (const Case& c : kCases) {
            if (set.any_matches(c.text) != c.expected) ++wrong[t];
          }
        }
      });
    }
  }
  for (const int count : wrong) EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace twinsift::scanner
