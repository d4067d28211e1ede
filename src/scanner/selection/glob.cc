/*
 * Translates a shell-style glob into regular-expression text with a small recursive-descent
 * reader. sequence pulls items until next_item yields nothing. Each construct either matches at
 * pos_ or restores pos_, so the rules after it, ending with literal, see the same input. Braced
 * alternatives and extended groups recurse into sequence with a context that reserves their
 * delimiters, so a "," or "}" ends the inner sequence instead of becoming text. translate_glob
 * then requires the top-level sequence to have read the whole glob.
 */
#include "scanner/selection/glob.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "base/utf8.h"
#include "scanner/selection/regex.h"

namespace twinsift::scanner {
namespace {

// A recursive-descent reader over the glob. Every item either consumes input and yields regex
// text, or fails and leaves the position where it found it.
class GlobParser {
 public:
  GlobParser(std::string_view glob, PathStyle style)
      : glob_(glob), separator_(style == PathStyle::kWindows ? "\\\\" : "/") {}

  std::string sequence(GlobContext context) {
    std::string out;
    while (std::optional<std::string> item = next_item(context)) out += *item;
    return out;
  }

  bool at_end() const { return pos_ >= glob_.size(); }
  std::string_view next_character() const {
    return glob_.substr(pos_, base::decode_utf8(glob_, pos_).length);
  }

 private:
  std::optional<std::string> next_item(GlobContext context) {
    if (at_end()) return std::nullopt;
    // The order matters: "**" is tried before "*" and "[!" before "[", and literal runs last. A
    // "^" with nothing after it falls through to a literal.
    if (auto escape = escaped_character()) return escape;
    if (auto alternatives = braced_alternatives()) return alternatives;
    if (auto group = extended_group()) return group;
    // Unlike "*", this crosses separators.
    if (take("**")) return ".*";
    if (take("*")) return "[^" + separator_ + "]*";
    if (take("?")) return "[^" + separator_ + "]";
    if (auto negated = character_class("[!", "[^")) return negated;
    if (auto set = character_class("[", "[")) return set;
    if (take("/")) return separator_;
    return literal(context);
  }

  std::optional<std::string> escaped_character() {
    if (glob_[pos_] != '^' || pos_ + 1 >= glob_.size()) return std::nullopt;
    ++pos_;
    const std::string_view c = next_character();
    pos_ += c.size();
    return regex_escape(c);
  }

  std::optional<std::string> braced_alternatives() {
    const std::size_t start = pos_;
    if (!take("{")) return std::nullopt;
    if (auto list = alternative_list(GlobContext::kAlternatives, ',', '}')) {
      return "(" + *list + ")";
    }
    // Resetting lets "{" be read again later. At the top it becomes an escaped literal, while
    // inside an alternative it is reserved and ends that sequence.
    pos_ = start;
    return std::nullopt;
  }

  std::optional<std::string> extended_group() {
    struct Form {
      std::string_view opener;
      std::string_view open;
      std::string_view close;
    };
    static constexpr Form kForms[] = {
        {"?(", "(", ")?"}, {"*(", "(", ")*"},  {"+(", "(", ")+"},
        {"@(", "(", ")"},  {"!(", "(?!", ")"},
    };
    // Each form restores pos_ on failure, so an unclosed "?(" still lets "?" be read by the
    // take("?") below.
    for (const Form& form : kForms) {
      const std::size_t start = pos_;
      if (!take(form.opener)) continue;
      if (auto list = alternative_list(GlobContext::kGroup, '|', ')')) {
        return fmt::format("{}{}{}", form.open, *list, form.close);
      }
      pos_ = start;
    }
    return std::nullopt;
  }

  // One alternative that consumes input, then any number of separator-led (possibly empty)
  // ones, then `close`. Yields the alternatives joined by "|".
  std::optional<std::string> alternative_list(GlobContext context, char separator, char close) {
    const std::size_t start = pos_;
    std::string joined = sequence(context);
    // An empty first alternative is refused, so "{}" and "{,a}" fall back to literal text.
    if (pos_ == start) return std::nullopt;
    while (!at_end() && glob_[pos_] == separator) {
      ++pos_;
      // Later alternatives may be empty: "{a,}" gives "(a|)".
      joined += '|';
      joined += sequence(context);
    }
    if (at_end() || glob_[pos_] != close) return std::nullopt;
    ++pos_;
    return joined;
  }

  // `opener`, any characters but "]", then "]"; the members are copied unchanged so that
  // ranges keep working.
  std::optional<std::string> character_class(std::string_view opener, std::string_view open) {
    if (!glob_.substr(pos_).starts_with(opener)) return std::nullopt;
    const std::size_t members = pos_ + opener.size();
    // The first "]" closes the class. "[a-z]" is copied as "[a-z]", and "[!ab]" becomes "[^ab]".
    const std::size_t end = glob_.find(']', members);
    if (end == std::string_view::npos) return std::nullopt;
    pos_ = end + 1;
    return fmt::format("{}{}]", open, glob_.substr(members, end - members));
  }

  std::optional<std::string> literal(GlobContext context) {
    const std::string_view c = next_character();
    std::string_view reserved;
    if (context == GlobContext::kAlternatives) reserved = "{,}";
    if (context == GlobContext::kGroup) reserved = "(|)";
    // Returning nothing on a reserved character ends the enclosing sequence, so alternative_list
    // then sees its separator or its closing character.
    if (c.size() == 1 && reserved.find(c[0]) != std::string_view::npos) return std::nullopt;
    pos_ += c.size();
    return regex_escape(c);
  }

  bool take(std::string_view token) {
    if (!glob_.substr(pos_).starts_with(token)) return false;
    pos_ += token.size();
    return true;
  }

  std::string_view glob_;
  std::string separator_;  // regex text matching one separator
  std::size_t pos_ = 0;
};

}  // namespace

Result<std::string> translate_glob(std::string_view glob, PathStyle style) {
  GlobParser parser(glob, style);
  std::string regex = parser.sequence(GlobContext::kTop);
  if (!parser.at_end()) {
    return plain_error(fmt::format("Unexpected '{}' at end of input", parser.next_character()));
  }
  return regex;
}

}  // namespace twinsift::scanner
