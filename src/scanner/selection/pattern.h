// User patterns (regular expressions or globs) compiled for the path selector.
//
// A pattern's `source` is its regular-expression text without leading "^" and trailing "$"; it
// is compiled twice: anchored at both ends (does a whole text match?) and at the start only
// (does a leading part of a text match, covering everything below a directory?). Compiled
// patterns are values; copies share the compiled expressions read-only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "scanner/paths/path.h"
#include "scanner/selection/glob.h"
#include "scanner/selection/regex.h"

namespace twinsift::scanner {

struct CompiledPattern {
  std::string source;
  PrefixedRegex anchored;      // "^" + source + "$"
  PrefixedRegex prefix_regex;  // "^" + source

  bool matches(std::string_view text) const { return anchored.matches_whole(text); }
  bool matches_leading_part(std::string_view text) const {
    return prefix_regex.matches_start(text);
  }
};

struct PatternError {
  std::string cause;  // the engine's or the glob parser's message
  std::string input;  // the source that failed to compile, or the glob that failed to parse

  // "Failed to compile pattern '{input}': {cause}"
  std::string message() const;
  // PatternError { cause: "...", input: "..." }
  std::string debug_string() const;

  friend bool operator==(const PatternError&, const PatternError&) = default;
};

Result<CompiledPattern, PatternError> compile_regex_pattern(std::string_view text,
                                                            bool case_insensitive);

// "/" in the glob stands for the separator of `style`.
Result<CompiledPattern, PatternError> parse_glob_pattern(std::string_view glob,
                                                         bool case_insensitive,
                                                         PathStyle style = kNativePathStyle);

// All of `texts` in order, or the error of the first that fails (later ones are not compiled).
Result<std::vector<CompiledPattern>, PatternError> compile_patterns(
    const std::vector<std::string>& texts, bool regex_patterns, bool case_insensitive,
    PathStyle style = kNativePathStyle);

// Matches exactly `text`, case-sensitively. A text ending in "$" cannot be expressed (the
// escaped "$" is taken for an end anchor) and is refused.
Result<CompiledPattern, PatternError> pattern_from_literal(std::string_view text);

// a's source followed by b's, case-sensitive whatever a and b were compiled with.
Result<CompiledPattern, PatternError> pattern_concat(const CompiledPattern& a,
                                                     const CompiledPattern& b);

}  // namespace twinsift::scanner
