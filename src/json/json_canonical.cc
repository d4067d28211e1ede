#include "json/json_canonical.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "base/utf8.h"
#include "json/json_value.h"
#include "json/json_value_text.h"

namespace twinsift::json {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A byte that a string holds as it is: printable ASCII but the quote and the backslash.
bool is_plain(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
}

// The end of the plain bytes from `at`. Stored histories are mostly paths inside strings, so the
// bytes are looked at eight at a time: a word holds only plain bytes when none of its bytes has
// the high bit set, none is below 0x20 and none equals '"' or '\\'. With no high bit set, a byte
// minus 0x20 (or a byte that matched, minus 1) borrows, and so sets its high bit, exactly when it
// was too small (or matched); a borrow into the next byte comes only after a byte that counts.
std::size_t skip_plain(std::string_view text, std::size_t at) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  while (text.size() - at >= sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    const std::uint64_t low = word - kOnes * 0x20;
    const std::uint64_t quote = (word ^ (kOnes * '"')) - kOnes;
    const std::uint64_t backslash = (word ^ (kOnes * '\\')) - kOnes;
    if (((word | low | quote | backslash) & kHighs) != 0) break;
    at += sizeof word;
  }
  while (at < text.size() && is_plain(text[at])) ++at;
  return at;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code point as json_value_text writes it inside a string.
void append_canonical(char32_t code, std::string& out) {
  switch (code) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (code < 0x20) {
    constexpr std::string_view kHex = "0123456789abcdef";
    out += "\\u00";
    out += kHex[code >> 4];
    out += kHex[code & 0xf];
  } else {
    base::append_utf8(out, code);
  }
}

// One pass over the text. The output is only begun at the first byte that differs from the
// canonical form; until then the text itself is the answer. Whatever the pass cannot settle
// makes it give up (nullopt), and the tree decides.
class Canonicalizer {
 public:
  explicit Canonicalizer(std::string_view text) : text_(text) {}

  // True when the text is one valid value the pass could write; `changed()` then tells whether
  // `take()` differs from the text.
  bool run() {
    skip_space();
    if (!value(0)) return false;
    skip_space();
    return at_ == text_.size();
  }
  bool changed() const { return changed_; }
  std::string take() {
    out_.append(text_, copied_, text_.size() - copied_);
    return std::move(out_);
  }

 private:
  // Writes `with` in place of the text from `from` to `to`.
  void replace(std::size_t from, std::size_t to, std::string_view with) {
    if (!changed_) {
      changed_ = true;
      out_.reserve(text_.size());
    }
    out_.append(text_, copied_, from - copied_);
    out_ += with;
    copied_ = to;
  }

  void skip_space() {
    const std::size_t from = at_;
    while (at_ < text_.size() && is_space(text_[at_])) ++at_;
    if (at_ != from) replace(from, at_, {});
  }

  bool value(int depth) {
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '{':
        return object(depth);
      case '[':
        return array(depth);
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool object(int depth) {
    if (depth >= kJsonMaxDepth) return false;
    ++at_;
    skip_space();
    if (at_ < text_.size() && text_[at_] == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      if (at_ >= text_.size() || text_[at_] != '"' || !string()) return false;
      skip_space();
      if (at_ >= text_.size() || text_[at_] != ':') return false;
      ++at_;
      skip_space();
      if (!value(depth + 1)) return false;
      skip_space();
      if (at_ >= text_.size()) return false;
      if (text_[at_] == '}') {
        ++at_;
        return true;
      }
      if (text_[at_] != ',') return false;
      ++at_;
      skip_space();
    }
  }

  bool array(int depth) {
    if (depth >= kJsonMaxDepth) return false;
    ++at_;
    skip_space();
    if (at_ < text_.size() && text_[at_] == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      if (!value(depth + 1)) return false;
      skip_space();
      if (at_ >= text_.size()) return false;
      if (text_[at_] == ']') {
        ++at_;
        return true;
      }
      if (text_[at_] != ',') return false;
      ++at_;
      skip_space();
    }
  }

  // Four hex digits at `at`, or nullopt.
  std::optional<char32_t> hex4(std::size_t at) const {
    if (at + 4 > text_.size()) return std::nullopt;
    char32_t code = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const int digit = hex_digit(text_[at + i]);
      if (digit < 0) return std::nullopt;
      code = code * 16 + static_cast<char32_t>(digit);
    }
    return code;
  }

  bool escape() {
    const std::size_t from = at_;  // at the backslash
    if (at_ + 1 >= text_.size()) return false;
    char32_t code = 0;
    std::size_t to = at_ + 2;
    switch (text_[at_ + 1]) {
      case '"':
        code = '"';
        break;
      case '\\':
        code = '\\';
        break;
      case '/':
        code = '/';
        break;
      case 'b':
        code = '\b';
        break;
      case 'f':
        code = '\f';
        break;
      case 'n':
        code = '\n';
        break;
      case 'r':
        code = '\r';
        break;
      case 't':
        code = '\t';
        break;
      case 'u': {
        const std::optional<char32_t> unit = hex4(at_ + 2);
        if (!unit || (*unit >= 0xdc00 && *unit <= 0xdfff)) return false;
        to = at_ + 6;
        code = *unit;
        if (*unit >= 0xd800 && *unit <= 0xdbff) {
          if (to + 2 > text_.size() || text_[to] != '\\' || text_[to + 1] != 'u') return false;
          const std::optional<char32_t> low = hex4(to + 2);
          if (!low || *low < 0xdc00 || *low > 0xdfff) return false;
          code = 0x10000 + ((*unit - 0xd800) << 10) + (*low - 0xdc00);
          to += 6;
        }
        break;
      }
      default:
        return false;
    }
    std::string canonical;
    append_canonical(code, canonical);
    if (text_.substr(from, to - from) != canonical) replace(from, to, canonical);
    at_ = to;
    return true;
  }

  // A UTF-8 sequence at `at_` as the parser accepts it (no overlong forms, no surrogates,
  // nothing beyond U+10FFFF).
  bool utf8() {
    const auto byte = [&](std::size_t i) -> unsigned {
      return at_ + i < text_.size() ? static_cast<unsigned char>(text_[at_ + i]) : 0u;
    };
    const auto tail = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xbf) {
      return byte(i) >= low && byte(i) <= high;
    };
    const unsigned lead = byte(0);
    std::size_t length = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = tail(1) ? 2 : 0;
    } else if (lead == 0xe0) {
      length = tail(1, 0xa0) && tail(2) ? 3 : 0;
    } else if ((lead >= 0xe1 && lead <= 0xec) || lead == 0xee || lead == 0xef) {
      length = tail(1) && tail(2) ? 3 : 0;
    } else if (lead == 0xed) {
      length = tail(1, 0x80, 0x9f) && tail(2) ? 3 : 0;
    } else if (lead == 0xf0) {
      length = tail(1, 0x90) && tail(2) && tail(3) ? 4 : 0;
    } else if (lead >= 0xf1 && lead <= 0xf3) {
      length = tail(1) && tail(2) && tail(3) ? 4 : 0;
    } else if (lead == 0xf4) {
      length = tail(1, 0x80, 0x8f) && tail(2) && tail(3) ? 4 : 0;
    }
    at_ += length;
    return length > 0;
  }

  bool string() {
    ++at_;  // the opening quote
    for (;;) {
      at_ = skip_plain(text_, at_);
      if (at_ >= text_.size()) return false;
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c == '\\') {
        if (!escape()) return false;
      } else if (c >= 0x80) {
        if (!utf8()) return false;
      } else {
        return false;  // a raw control character
      }
    }
  }

  bool number() {
    const std::size_t from = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    if (at_ >= text_.size() || !is_digit(text_[at_])) return false;
    if (text_[at_] == '0') {
      ++at_;
    } else {
      while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    }
    bool integer = true;
    if (at_ < text_.size() && text_[at_] == '.') {
      integer = false;
      ++at_;
      if (at_ >= text_.size() || !is_digit(text_[at_])) return false;
      while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      integer = false;
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (at_ >= text_.size() || !is_digit(text_[at_])) return false;
      while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    }
    const char* first = text_.data() + from;
    const char* last = text_.data() + at_;
    if (integer) {
      // An integer beyond both 64-bit ranges becomes a double: the tree decides its text.
      if (*first == '-') {
        std::int64_t parsed = 0;
        const auto [end, error] = std::from_chars(first, last, parsed);
        if (error != std::errc() || end != last) return false;
        if (parsed == 0) replace(from, at_, "0");
      } else {
        std::uint64_t parsed = 0;
        const auto [end, error] = std::from_chars(first, last, parsed);
        if (error != std::errc() || end != last) return false;
      }
      return true;
    }
    double parsed = 0;
    const auto [end, error] = std::from_chars(first, last, parsed);
    if (error != std::errc() || end != last) return false;
    const std::string written = nlohmann::json(parsed).dump();
    if (text_.substr(from, at_ - from) != written) replace(from, at_, written);
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string out_;
  std::size_t copied_ = 0;
  bool changed_ = false;
};

// The end of the canonical value that starts at `at`.
std::size_t skip_value(std::string_view text, std::size_t at) {
  int depth = 0;
  bool in_string = false;
  for (; at < text.size(); ++at) {
    if (in_string) {
      const std::size_t plain_end = skip_plain(text, at);
      if (plain_end == text.size()) return plain_end;
      at = plain_end;
    }
    const char c = text[at];
    if (in_string) {
      if (c == '\\') {
        ++at;
      } else if (c == '"') {
        in_string = false;
        if (depth == 0) return at + 1;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '{':
      case '[':
        ++depth;
        break;
      case '}':
      case ']':
        if (depth == 0) return at;  // the end of the container around a scalar
        if (--depth == 0) return at + 1;
        break;
      case ',':
      case ':':
        if (depth == 0) return at;
        break;
      default:
        break;
    }
  }
  return at;
}

}  // namespace

Result<std::string> canonical_json(std::string text, bool* changed) {
  Canonicalizer pass(text);
  if (pass.run()) {
    if (changed != nullptr) *changed = pass.changed();
    if (!pass.changed()) return text;
    return pass.take();
  }
  Result<JsonValue> parsed = parse_json(text);
  if (!parsed) return parsed.error();
  std::string written = json_value_text(*parsed);
  if (changed != nullptr) *changed = written != text;
  return written;
}

std::vector<CanonicalMember> canonical_members(std::string_view object) {
  std::vector<CanonicalMember> members;
  if (object.size() < 2 || object.front() != '{') return members;
  std::size_t at = 1;
  while (at < object.size() && object[at] != '}') {
    const std::size_t name_end = skip_value(object, at);
    const std::size_t value_end = skip_value(object, name_end + 1);
    members.push_back(
        {object.substr(at, name_end - at), object.substr(name_end + 1, value_end - name_end - 1)});
    at = value_end + (value_end < object.size() && object[value_end] == ',' ? 1 : 0);
  }
  return members;
}

std::vector<std::string_view> canonical_elements(std::string_view array) {
  std::vector<std::string_view> elements;
  if (array.size() < 2 || array.front() != '[') return elements;
  std::size_t at = 1;
  while (at < array.size() && array[at] != ']') {
    const std::size_t end = skip_value(array, at);
    elements.push_back(array.substr(at, end - at));
    at = end + (end < array.size() && array[end] == ',' ? 1 : 0);
  }
  return elements;
}

}  // namespace twinsift::json
