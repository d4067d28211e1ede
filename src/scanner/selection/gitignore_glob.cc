/*
 * Compiles one gitignore pattern into per-name matchers and runs them against relative paths.
 * create cuts the pattern text into pieces: separators, stars, "?", classes and literal runs. It
 * turns a trailing separator into dir_only_ and a leading or inner one into anchored_, then groups
 * the pieces between separators into Names, each reduced to the cheapest shape that fits it.
 * matches then takes one of three routes. Unanchored patterns test only the last name, anchored
 * all-literal ones compare the whole path at once, and the rest walk the path's names with "**" as
 * a retrying wildcard, the same walk match_tokens does with "*" inside one name.
 */
#include "scanner/selection/gitignore_glob.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/utf8.h"

namespace twinsift::scanner {
namespace {

using CharClass = GitignoreGlob::CharClass;
using Token = GitignoreGlob::Token;
using Name = GitignoreGlob::Name;

// One piece of the pattern before it is cut into names at the separators.
struct Piece {
  enum class Kind : std::uint8_t { kSeparator, kStar, kAnyOne, kClass, kLiteral };
  Kind kind;
  std::string literal;
  CharClass char_class;
};

// A decoded code point and the number of bytes it took, so callers can step past it.
struct Character {
  char32_t code_point;
  std::size_t length;
};

// ASCII is by far the common case in both patterns and names; keep it off the decoder.
inline Character character_at(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) return {byte, 1};
  const base::Utf8Unit unit = base::decode_utf8(text, at);
  return {unit.code_point, unit.length};
}

inline std::size_t character_length(std::string_view text, std::size_t at) {
  // Same ASCII fast path as character_at, for callers that only need to skip a character.
  return static_cast<unsigned char>(text[at]) < 0x80 ? 1 : base::decode_utf8(text, at).length;
}

void add_range(CharClass& set, char32_t low, char32_t high) {
  if (low > high) return;  // "[z-a]" holds nothing, as in fnmatch
  // Each ASCII member sets one bit in two 64-bit words: c >> 6 picks the word and c & 63 the bit,
  // so 'A' (65) sets bit 1 of word 1. Anything above 0x7F is kept as one range clipped to start at
  // 0x80, so "[a-é]" sets 'a'..0x7F and stores 0x80..0xE9.
  for (char32_t c = low; c <= std::min<char32_t>(high, 0x7F); ++c) {
    set.ascii[c >> 6] |= std::uint64_t{1} << (c & 63);
  }
  if (high >= 0x80) set.ranges.emplace_back(std::max<char32_t>(low, 0x80), high);
}

// The POSIX classes are defined over ASCII only: the C locale's meaning, whatever the process
// locale is.
bool add_posix_class(CharClass& set, std::string_view name) {
  bool (*test)(char32_t) = nullptr;
  if (name == "alpha") {
    // OR-ing 0x20 folds ASCII upper-case letters onto lower-case, so one range test covers both
    // cases.
    test = [](char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
  } else if (name == "digit") {
    test = [](char32_t c) { return c >= '0' && c <= '9'; };
  } else if (name == "alnum") {
    test = [](char32_t c) {
      return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9');
    };
  } else if (name == "upper") {
    test = [](char32_t c) { return c >= 'A' && c <= 'Z'; };
  } else if (name == "lower") {
    test = [](char32_t c) { return c >= 'a' && c <= 'z'; };
  } else if (name == "xdigit") {
    test = [](char32_t c) {
      return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
    };
  } else if (name == "space") {
    // '\t' through '\r' covers tab, newline, vertical tab, form feed and carriage return.
    test = [](char32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  } else if (name == "blank") {
    test = [](char32_t c) { return c == ' ' || c == '\t'; };
  } else if (name == "punct") {
    test = [](char32_t c) {
      return c > ' ' && c < 0x7F && !((c | 0x20) >= 'a' && (c | 0x20) <= 'z') &&
             !(c >= '0' && c <= '9');
    };
  } else if (name == "cntrl") {
    test = [](char32_t c) { return c < ' ' || c == 0x7F; };
  } else if (name == "graph") {
    test = [](char32_t c) { return c > ' ' && c < 0x7F; };
  } else if (name == "print") {
    test = [](char32_t c) { return c >= ' ' && c < 0x7F; };
  } else {
    return false;
  }
  // Only the 128 ASCII codes are tested, so a POSIX class never adds a range above 0x7F.
  for (char32_t c = 0; c < 0x80; ++c) {
    if (test(c)) set.ascii[c >> 6] |= std::uint64_t{1} << (c & 63);
  }
  return true;
}

// Reads one class member at `at`, taking a backslash as an escape. False when the pattern ends
// first.
bool read_member(std::string_view pattern, std::size_t& at, char32_t& member) {
  // The backslash escapes whatever follows, so "\]" is a member rather than the end. A lone
  // backslash at the end leaves `at` at the size and returns false.
  if (at < pattern.size() && pattern[at] == '\\') ++at;
  if (at >= pattern.size()) return false;
  const Character c = character_at(pattern, at);
  member = c.code_point;
  at += c.length;
  return true;
}

// `at` is just past the "[". On success `at` is just past the closing "]".
Result<CharClass> parse_class(std::string_view pattern, std::size_t& at) {
  // The opening "[" is remembered so the error can quote the class from there to the end of the
  // pattern.
  const std::size_t open = at - 1;
  CharClass set;
  // A "!" or "^" negates only right after "[". In "[!]]" the first "]" is still a member because
  // `first` is only cleared after it.
  if (at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^')) {
    set.negated = true;
    ++at;
  }
  bool first = true;  // a "]" right after the opening is a member, not the end
  for (;;) {
    if (at >= pattern.size()) {
      return plain_error(fmt::format("unclosed character class \"{}\"", pattern.substr(open)));
    }
    if (pattern[at] == ']' && !first) {
      ++at;
      return set;
    }
    first = false;
    if (pattern.substr(at).starts_with("[:")) {
      const std::size_t close = pattern.find(":]", at + 2);
      if (close != std::string_view::npos) {
        const std::string_view name = pattern.substr(at + 2, close - at - 2);
        if (!add_posix_class(set, name)) {
          return plain_error(fmt::format("unknown character class \"[:{}:]\"", name));
        }
        at = close + 2;
        continue;
      }
      // Without its ":]" the "[" is an ordinary member.
    }
    char32_t low = 0;
    if (!read_member(pattern, at, low)) continue;  // reports the unclosed class above
    char32_t high = low;
    // A "-" forms a range only when something other than "]" follows. In "[a-]" the "-" is left
    // for the next round and read as a member.
    if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
      ++at;
      // If the pattern ends right after the "-", the loop's top reports the class as unclosed.
      if (!read_member(pattern, at, high)) continue;
    }
    add_range(set, low, high);
  }
}

Result<std::vector<Piece>> split_pieces(std::string_view pattern) {
  std::vector<Piece> pieces;
  // Consecutive literal characters merge into one piece, so "a\*b" becomes the single literal
  // "a*b".
  auto append_literal = [&pieces](std::string_view bytes) {
    if (pieces.empty() || pieces.back().kind != Piece::Kind::kLiteral) {
      pieces.push_back({Piece::Kind::kLiteral, {}, {}});
    }
    pieces.back().literal += bytes;
  };
  for (std::size_t at = 0; at < pattern.size();) {
    const char c = pattern[at];
    if (c == '\\') {
      if (at + 1 >= pattern.size()) return plain_error("trailing backslash escapes nothing");
      // The escaped character may be a multibyte code point, and all of its bytes are copied.
      const std::size_t length = character_length(pattern, at + 1);
      const std::string_view escaped = pattern.substr(at + 1, length);
      // An escaped "/" still separates names: a name never holds a "/".
      if (escaped == "/") {
        pieces.push_back({Piece::Kind::kSeparator, {}, {}});
      } else {
        append_literal(escaped);
      }
      at += 1 + length;
    } else if (c == '/') {
      pieces.push_back({Piece::Kind::kSeparator, {}, {}});
      ++at;
    } else if (c == '*') {
      pieces.push_back({Piece::Kind::kStar, {}, {}});
      ++at;
    } else if (c == '?') {
      pieces.push_back({Piece::Kind::kAnyOne, {}, {}});
      ++at;
    } else if (c == '[') {
      ++at;
      // On success parse_class has moved `at` past the closing "]".
      Result<CharClass> set = parse_class(pattern, at);
      if (!set.ok()) return set.error();
      pieces.push_back({Piece::Kind::kClass, {}, std::move(*set)});
    } else {
      const std::size_t length = character_length(pattern, at);
      append_literal(pattern.substr(at, length));
      at += length;
    }
  }
  return pieces;
}

Name make_name(std::vector<Piece>::const_iterator begin, std::vector<Piece>::const_iterator end,
               bool double_star_allowed) {
  const auto count = end - begin;
  const bool only_stars =
      std::all_of(begin, end, [](const Piece& p) { return p.kind == Piece::Kind::kStar; });
  // A name becomes any-depth only when it consists solely of two or more stars and the pattern is
  // anchored. "a**", or "**" in an unanchored pattern, falls through to a plain star.
  if (double_star_allowed && count >= 2 && only_stars) return {Name::Kind::kAnyDepth, {}, {}};

  Name name{Name::Kind::kGeneral, {}, {}};
  for (auto piece = begin; piece != end; ++piece) {
    switch (piece->kind) {
      case Piece::Kind::kStar:
        // A run of asterisks inside a name is one "*".
        if (name.tokens.empty() || name.tokens.back().kind != Token::Kind::kStar) {
          name.tokens.push_back({Token::Kind::kStar, {}, {}});
        }
        break;
      case Piece::Kind::kAnyOne:
        name.tokens.push_back({Token::Kind::kAnyOne, {}, {}});
        break;
      case Piece::Kind::kClass:
        name.tokens.push_back({Token::Kind::kClass, {}, piece->char_class});
        break;
      case Piece::Kind::kLiteral:
        name.tokens.push_back({Token::Kind::kLiteral, piece->literal, {}});
        break;
      case Piece::Kind::kSeparator:
        break;  // never inside a name
    }
  }

  using K = Token::Kind;
  const std::vector<Token>& t = name.tokens;
  // take_literal copies the token's literal before clearing tokens. The token it receives is an
  // element of that same vector, so the order matters.
  auto take_literal = [&name](const Token& token, Name::Kind kind) {
    name.kind = kind;
    name.literal = token.literal;
    name.tokens.clear();
  };
  // An empty name comes from two separators in a row, as in "a//b".
  if (t.empty()) {
    name.kind = Name::Kind::kExact;  // matches no name: names are never empty
  } else if (t.size() == 1 && t[0].kind == K::kStar) {
    name.kind = Name::Kind::kAny;
    name.tokens.clear();
  } else if (t.size() == 1 && t[0].kind == K::kLiteral) {
    take_literal(t[0], Name::Kind::kExact);
  } else if (t.size() == 2 && t[0].kind == K::kStar && t[1].kind == K::kLiteral) {
    take_literal(t[1], Name::Kind::kSuffix);
  } else if (t.size() == 2 && t[0].kind == K::kLiteral && t[1].kind == K::kStar) {
    take_literal(t[0], Name::Kind::kPrefix);
  }
  return name;
}

// Glob matching within one name. Only the last "*" seen ever needs to retry: every other token
// matches in at most one way where it stands, so moving an earlier "*" gains nothing.
bool match_tokens(const std::vector<Token>& tokens, std::string_view text) {
  // Example: tokens "*", "a", "?" against "bab". The star records position 0, then "a" fails at 0.
  // The retry sets star_at to 1, "a" matches, and "?" takes the last "b". With both the tokens and
  // the text used up, the result is true.
  std::size_t token = 0;
  std::size_t at = 0;
  std::size_t star_token = tokens.size();  // none yet
  std::size_t star_at = 0;
  for (;;) {
    if (token < tokens.size()) {
      const Token& t = tokens[token];
      bool advanced = false;
      switch (t.kind) {
        case Token::Kind::kStar:
          star_token = token++;
          star_at = at;
          continue;
        case Token::Kind::kLiteral:
          if (text.substr(at).starts_with(t.literal)) {
            at += t.literal.size();
            advanced = true;
          }
          break;
        case Token::Kind::kAnyOne:
          if (at < text.size()) {
            at += character_length(text, at);
            advanced = true;
          }
          break;
        case Token::Kind::kClass:
          if (at < text.size()) {
            const Character c = character_at(text, at);
            if (t.char_class.contains(c.code_point)) {
              at += c.length;
              advanced = true;
            }
          }
          break;
      }
      if (advanced) {
        ++token;
        continue;
      }
    } else if (at == text.size()) {
      return true;
    }
    // Runs both when a token fails and when the tokens are used up with text left over. The walk
    // fails if no star was seen or the star already covers the rest; otherwise the star takes one
    // more whole code point and the tokens after it are retried.
    if (star_token == tokens.size() || star_at >= text.size()) return false;
    star_at += character_length(text, star_at);
    at = star_at;
    token = star_token + 1;
  }
}

}  // namespace

bool GitignoreGlob::CharClass::contains(char32_t c) const {
  bool member;
  if (c < 0x80) {
    // The same word-and-bit layout that add_range and add_posix_class fill in.
    member = (ascii[c >> 6] >> (c & 63)) & 1;
  } else {
    member = std::any_of(ranges.begin(), ranges.end(),
                         [c](const auto& range) { return range.first <= c && c <= range.second; });
  }
  // Negation flips membership, so "[!a]" contains 'b' and any non-ASCII code point outside its
  // ranges.
  return member != negated;
}

bool GitignoreGlob::Name::matches(std::string_view name) const {
  switch (kind) {
    case Kind::kAnyDepth:
    case Kind::kAny:
      return true;
    case Kind::kExact:
      return name == literal;
    case Kind::kSuffix:
      return name.ends_with(literal);
    case Kind::kPrefix:
      return name.starts_with(literal);
    case Kind::kGeneral:
      return match_tokens(tokens, name);
  }
  // Reached only for a kind value outside the enumerators.
  return false;
}

Result<GitignoreGlob> GitignoreGlob::create(std::string_view pattern) {
  Result<std::vector<Piece>> split = split_pieces(pattern);
  if (!split.ok()) return split.error();
  std::vector<Piece>& pieces = *split;
  auto is_separator = [](const Piece& p) { return p.kind == Piece::Kind::kSeparator; };

  GitignoreGlob glob;
  // Example: "build/" sets dir_only_ and leaves the single unanchored name "build".
  if (!pieces.empty() && is_separator(pieces.back())) {
    glob.dir_only_ = true;
    pieces.pop_back();
  }
  auto begin = pieces.cbegin();
  if (begin != pieces.cend() && is_separator(*begin)) {
    glob.anchored_ = true;
    ++begin;
  }
  // An inner separator anchors as well, so "a/b" applies only directly below the rules' folder.
  if (std::any_of(begin, pieces.cend(), is_separator)) glob.anchored_ = true;
  if (begin == pieces.cend()) return glob;  // "/" alone: no name, matches nothing

  // Without an anchor the pattern is tried on last names only, where "**" cannot span names.
  for (auto name_begin = begin;;) {
    // The pieces up to the next separator form one name. With the outer separators already
    // removed, the loop yields one name per separator plus one.
    const auto name_end = std::find_if(name_begin, pieces.cend(), is_separator);
    // anchored_ is passed so that "**" becomes any-depth only in anchored patterns; an unanchored
    // one has a single name anyway.
    glob.names_.push_back(make_name(name_begin, name_end, glob.anchored_));
    if (name_end == pieces.cend()) break;
    name_begin = name_end + 1;
  }
  // A trailing "**" means everything inside, not the folder itself: one name, then any depth.
  if (glob.names_.size() >= 2 && glob.names_.back().kind == Name::Kind::kAnyDepth) {
    glob.names_.back() = {Name::Kind::kAny, {}, {}};
    glob.names_.push_back({Name::Kind::kAnyDepth, {}, {}});
  } else if (glob.names_.size() == 1 && glob.names_[0].kind == Name::Kind::kAnyDepth) {
    // "/**": everything below the rules' folder.
    glob.names_[0] = {Name::Kind::kAny, {}, {}};
    glob.names_.push_back({Name::Kind::kAnyDepth, {}, {}});
  }

  // Example: "/docs/readme" gives whole_literal_ "docs/readme", compared directly with the
  // relative path.
  glob.literal_only_ =
      glob.anchored_ && std::all_of(glob.names_.begin(), glob.names_.end(),
                                    [](const Name& n) { return n.kind == Name::Kind::kExact; });
  if (glob.literal_only_) {
    for (std::size_t i = 0; i < glob.names_.size(); ++i) {
      if (i > 0) glob.whole_literal_ += '/';
      glob.whole_literal_ += glob.names_[i].literal;
    }
  }
  return glob;
}

bool GitignoreGlob::matches(std::string_view relative_path, std::string_view name) const {
  if (names_.empty()) return false;
  // An unanchored pattern has exactly one name, tested against the path's last name only.
  if (!anchored_) return names_[0].matches(name);
  if (literal_only_) return relative_path == whole_literal_;
  return matches_names(relative_path);
}

// The pattern's names against the path's names, with "**" as the wildcard: the same
// last-wildcard-retries walk as match_tokens, one level up. A path position is the offset where
// a name starts; `end` stands for "past the last name".
bool GitignoreGlob::matches_names(std::string_view path) const {
  // Using size + 1 keeps "past the last name" distinct from offset path.size(), which would
  // otherwise look like the start of an empty name.
  const std::size_t end = path.size() + 1;
  auto next = [path, end](std::size_t at) {
    const std::size_t slash = path.find('/', at);
    return slash == std::string_view::npos ? end : slash + 1;
  };
  auto name_at = [path](std::size_t at) {
    const std::size_t slash = path.find('/', at);
    return path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
  };

  std::size_t index = 0;
  std::size_t at = 0;
  std::size_t star_index = names_.size();
  std::size_t star_at = 0;
  for (;;) {
    if (index < names_.size()) {
      const Name& name = names_[index];
      if (name.kind == Name::Kind::kAnyDepth) {
        star_index = index++;
        star_at = at;
        continue;
      }
      if (at < end && name.matches(name_at(at))) {
        at = next(at);
        ++index;
        continue;
      }
    } else if (at == end) {
      return true;
    }
    // The walk fails when no "**" has been seen or it already spans every remaining name.
    // Otherwise it swallows one more name and the names after it are retried.
    if (star_index == names_.size() || star_at >= end) return false;
    star_at = next(star_at);
    at = star_at;
    index = star_index + 1;
  }
}

}  // namespace twinsift::scanner
