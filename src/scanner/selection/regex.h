// Regular expressions of patterns: RE2 in its Perl-like UTF-8 dialect, with no look-around and
// no back-references, each compiled expression carrying the literal text every match begins with.
//
// A compiled expression is immutable and shared read-only; matching is safe from any number of
// threads at once (RE2 keeps its own per-search scratch space).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace re2 {
class RE2;
}

namespace twinsift::scanner {

// The largest compiled program a pattern may produce, in bytes.
inline constexpr std::int64_t kRegexSizeLimit = 10485760;

// The engine's memory bound for one compiled expression (or one set of them). RE2 hands two thirds
// of it to the forward program and counts the program's instructions against that share (the
// last third is for the reverse program, which anchored searches never build), so sizing the share
// to the size limit makes the limit bound the compiled program itself rather than the program plus
// its matching caches.
inline constexpr std::int64_t kRegexMemoryBound = kRegexSizeLimit * 3 / 2;

// An expression whose text begins with "^".
struct PrefixedRegex {
  std::shared_ptr<const re2::RE2> regex;
  // What every match begins with; case-folded when `case_insensitive` (see fold_case).
  std::string literal_prefix;
  bool case_insensitive = false;

  // The expression's text as compiled.
  const std::string& text() const;
  // Whether the whole of `text` matches.
  bool matches_whole(std::string_view text) const;
  // Whether a leading part of `text` (possibly all or none of it) matches.
  bool matches_start(std::string_view text) const;
};

// Precondition: `text` begins with "^". The error's message is the engine's: its own syntax
// message, or "Compiled regex exceeds size limit of 10485760 bytes.".
Result<PrefixedRegex> prefixed_regex_new(std::string_view text, bool case_insensitive);

// `text` with a backslash before each of # $ & ( ) * + - . ? [ \ ] ^ { | } ~.
std::string regex_escape(std::string_view text);

// The literal text that every match of `text` (which begins with "^") must begin with, as
// written, before any case folding. Empty when the expression has a top-level alternative.
std::string regex_literal_prefix(std::string_view text);

// The full Unicode lower-case mapping (root locale) followed by full case folding, so that texts
// the engine matches case-insensitively compare equal (final and medial sigma, long s, ...).
std::string fold_case(std::string_view text);

// Whether a text that begins with `text` could match `regex`, judged by the literal prefix
// only: `text` (folded when the expression is case-insensitive) and the prefix are one a
// leading part of the other. An empty prefix always answers true.
bool prefix_may_match(const PrefixedRegex& regex, std::string_view text);

}  // namespace twinsift::scanner
