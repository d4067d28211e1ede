/*
 * Compiles user patterns (regular expressions, or globs translated into them) into CompiledPattern
 * values and turns failures into PatternError. Every route ends in compile_regex_pattern, which
 * strips the user's own anchors and compiles the source twice: once for the whole text, once for a
 * leading part. Literals and concatenations are built as regex sources and compiled
 * case-sensitively the same way.
 */
#include "scanner/selection/pattern.h"

#include <fmt/format.h>

namespace twinsift::scanner {
namespace {

// Wraps the text in double quotes and puts a backslash before each quote or backslash, so a cause
// containing a"b prints as "a\"b".
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::string PatternError::message() const {
  return fmt::format("Failed to compile pattern '{}': {}", input, cause);
}

std::string PatternError::debug_string() const {
  return fmt::format("PatternError {{ cause: {}, input: {} }}", debug_quoted(cause),
                     debug_quoted(input));
}

Result<CompiledPattern, PatternError> compile_regex_pattern(std::string_view text,
                                                            bool case_insensitive) {
  // Every leading "^" and trailing "$" is removed, so "^^src/.*$" and "src/.*" give the same
  // source "src/.*". That source is what is stored and what an error reports.
  std::string_view source = text;
  while (source.starts_with('^')) source.remove_prefix(1);
  while (source.ends_with('$')) source.remove_suffix(1);

  Result<PrefixedRegex> anchored =
      prefixed_regex_new(fmt::format("^{}$", source), case_insensitive);
  if (!anchored) return PatternError{anchored.error().message, std::string(source)};
  Result<PrefixedRegex> prefix_regex =
      prefixed_regex_new(fmt::format("^{}", source), case_insensitive);
  if (!prefix_regex) return PatternError{prefix_regex.error().message, std::string(source)};
  return CompiledPattern{std::string(source), std::move(*anchored), std::move(*prefix_regex)};
}

Result<CompiledPattern, PatternError> parse_glob_pattern(std::string_view glob,
                                                         bool case_insensitive, PathStyle style) {
  Result<std::string> regex = translate_glob(glob, style);
  // A glob that does not translate reports the glob itself as the input; a translation that then
  // fails to compile reports the translated source instead.
  if (!regex) return PatternError{regex.error().message, std::string(glob)};
  return compile_regex_pattern(*regex, case_insensitive);
}

Result<std::vector<CompiledPattern>, PatternError> compile_patterns(
    const std::vector<std::string>& texts, bool regex_patterns, bool case_insensitive,
    PathStyle style) {
  std::vector<CompiledPattern> patterns;
  patterns.reserve(texts.size());
  for (const std::string& text : texts) {
    Result<CompiledPattern, PatternError> pattern =
        regex_patterns ? compile_regex_pattern(text, case_insensitive)
                       : parse_glob_pattern(text, case_insensitive, style);
    if (!pattern) return pattern.error();
    patterns.push_back(std::move(*pattern));
  }
  return patterns;
}

Result<CompiledPattern, PatternError> pattern_from_literal(std::string_view text) {
  return compile_regex_pattern(regex_escape(text), false);
}

Result<CompiledPattern, PatternError> pattern_concat(const CompiledPattern& a,
                                                     const CompiledPattern& b) {
  return compile_regex_pattern(a.source + b.source, false);
}

}  // namespace twinsift::scanner
