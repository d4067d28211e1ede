/*
 * Wraps RE2 expressions compiled with the shared pattern options and derives, from each
 * expression's text, the literal prefix that all its matches start with. prefix_may_match uses
 * that prefix to rule out a directory by plain string comparison. The prefix scan stops at the
 * first character whose meaning it does not settle, and case-insensitive prefixes and texts are
 * compared after fold_case.
 */
#include "scanner/selection/regex.h"

#include <fmt/format.h>
#include <re2/re2.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/utf8.h"
#include "scanner/selection/re2_options.h"

namespace twinsift::scanner {
namespace {

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Removes one whole UTF-8 character by popping continuation bytes (10xxxxxx) until a lead byte is
// popped, so "é" (C3 A9) loses both bytes.
void drop_last_character(std::string& text) {
  while (!text.empty()) {
    const unsigned char last = static_cast<unsigned char>(text.back());
    text.pop_back();
    if ((last & 0xC0) != 0x80) return;
  }
}

// Whether `text` (beginning at a "{") is a counted repetition that allows zero repeats: "{0}",
// "{0,}", "{0,n}". Anything RE2 does not read as a repetition is a literal "{".
bool is_optional_repetition(std::string_view text) {
  // Scanning starts just past the "{". "{0,3}" and "{00}" answer true and "{2}" false; "{,3}" is
  // also false, because without leading digits RE2 reads a literal "{".
  std::size_t i = 1;
  bool all_zero = true;
  const std::size_t digits_start = i;
  for (; i < text.size() && is_ascii_digit(text[i]); ++i) all_zero = all_zero && text[i] == '0';
  if (i == digits_start || i == text.size()) return false;
  if (text[i] == ',') {
    for (++i; i < text.size() && is_ascii_digit(text[i]); ++i) {
    }
  }
  return i < text.size() && text[i] == '}' && all_zero;
}

// An alternative outside every group means that matches need not begin with what the first
// alternative begins with. Errs towards true: a false "true" only empties the prefix.
bool has_top_level_alternation(std::string_view text) {
  int depth = 0;
  bool in_class = false;
  std::size_t class_start = 0;  // where a "]" is still a member rather than the end
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      // A "\Q...\E" run is literal, and with no closing "\E" the rest of the text holds no
      // alternative. Otherwise i lands on the "E" and the loop's increment moves past it.
      if (!in_class && i + 1 < text.size() && text[i + 1] == 'Q') {
        const std::size_t end = text.find("\\E", i + 2);
        if (end == std::string_view::npos) return false;
        i = end + 1;
      } else {
        ++i;
      }
      continue;
    }
    if (in_class) {
      // Inside a class, a POSIX name such as "[:alpha:]" is skipped whole so that its "]" does not
      // end the class.
      if (c == '[' && i + 1 < text.size() && text[i + 1] == ':') {
        const std::size_t end = text.find(":]", i + 2);
        if (end != std::string_view::npos) i = end + 1;
      } else if (c == ']' && i != class_start) {
        in_class = false;
      }
      continue;
    }
    switch (c) {
      case '[':
        in_class = true;
        // A "]" right after "[" or "[^" is a member, as in "[]|]", so the class ends only at a
        // later "]".
        class_start = i + 1 < text.size() && text[i + 1] == '^' ? i + 2 : i + 1;
        break;
      case '(':
        ++depth;
        break;
      case ')':
        --depth;
        break;
      case '|':
        // "a|b" answers true here, while "(a|b)c" and "[|]" never reach this case at depth zero.
        if (depth <= 0) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

const std::string& PrefixedRegex::text() const { return regex->pattern(); }

bool PrefixedRegex::matches_whole(std::string_view text) const {
  return regex->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(),
                      re2::RE2::ANCHOR_BOTH, nullptr, 0);
}

bool PrefixedRegex::matches_start(std::string_view text) const {
  return regex->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(),
                      re2::RE2::ANCHOR_START, nullptr, 0);
}

Result<PrefixedRegex> prefixed_regex_new(std::string_view text, bool case_insensitive) {
  auto regex = std::make_shared<const re2::RE2>(re2::StringPiece(text.data(), text.size()),
                                                pattern_re2_options(case_insensitive));
  if (!regex->ok()) {
    if (regex->error_code() == re2::RE2::ErrorPatternTooLarge) {
      return plain_error(
          fmt::format("Compiled regex exceeds size limit of {} bytes.", kRegexSizeLimit));
    }
    return plain_error(regex->error());
  }
  std::string prefix = regex_literal_prefix(text);
  // Folded here so that prefix_may_match can compare it with a folded path.
  if (case_insensitive) prefix = fold_case(prefix);
  return PrefixedRegex{std::move(regex), std::move(prefix), case_insensitive};
}

std::string regex_escape(std::string_view text) {
  constexpr std::string_view kSpecial = "#$&()*+-.?[\\]^{|}~";
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string regex_literal_prefix(std::string_view text) {
  if (has_top_level_alternation(text)) return {};
  constexpr std::string_view kStops = "$.(){}[]|+^";
  std::string out;
  bool escaped = false;
  // The prefix is read after the leading "^"; "^src/.*" yields "src/" because "." stops the scan.
  std::size_t at = text.starts_with('^') ? 1 : 0;
  while (at < text.size()) {
    const base::Utf8Unit unit = base::decode_utf8(text, at);
    const char32_t c = unit.code_point;
    if (!escaped) {
      if (c < 0x80 && kStops.find(static_cast<char>(c)) != std::string_view::npos) {
        // A "{" that allows zero repeats, or a following "?" or "*", makes the last character
        // optional, so it is dropped. "^abc*" gives "ab" and "^ab{0,2}" gives "a", while "^ab+"
        // keeps "ab".
        if (c == '{' && is_optional_repetition(text.substr(at))) drop_last_character(out);
        break;
      }
      if (c == '?' || c == '*') {
        drop_last_character(out);
        break;
      }
      // The backslash is consumed and the next character is decided on its own; escaped
      // punctuation stands for itself, so "^a\.b" gives "a.b".
      if (c == '\\') {
        escaped = true;
        at += unit.length;
        continue;
      }
    } else if (is_ascii_letter(c) || is_ascii_digit(c)) {
      // A class, an assertion, or (for digits) an octal character code: not itself.
      break;
    }
    out.append(text.substr(at, unit.length));
    escaped = false;
    at += unit.length;
  }
  return out;
}

std::string fold_case(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot()).foldCase();
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

bool prefix_may_match(const PrefixedRegex& regex, std::string_view text) {
  const std::string_view prefix = regex.literal_prefix;
  if (prefix.empty()) return true;
  std::string folded;
  if (regex.case_insensitive) {
    folded = fold_case(text);
    text = folded;
  }
  // Both directions count. With the prefix "/work/src/", the directory "/work" may still lead into
  // it and "/work/src/a" lies inside it, while "/other" fits neither.
  return text.starts_with(prefix) || prefix.starts_with(text);
}

}  // namespace twinsift::scanner
