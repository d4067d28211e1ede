#include "base/visible_text.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>

#include "base/utf8.h"

namespace twinsift::base {
namespace {

bool is_plain_ascii(unsigned char c) { return c >= 0x20 && c < 0x7f && c != '\\'; }

constexpr char32_t kZeroWidthJoiner = 0x200d;
constexpr char32_t kVariationSelector16 = 0xfe0f;
constexpr char32_t kBlackFlag = 0x1f3f4;
constexpr char32_t kCancelTag = 0xe007f;
// Beyond every code point: the start or end of the text, or a byte that is not UTF-8.
constexpr char32_t kNoCharacter = 0x110000;

// Blank characters that look like an ordinary space or like nothing. The space itself and the
// ideographic space, as wide as a letter of the scripts that use it, are shown as they are.
bool is_lookalike_blank(char32_t c) {
  return c == 0x00a0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x202f || c == 0x205f ||
         c == 0x2800;
}

bool is_variation_selector(char32_t c) {
  return (c >= 0xfe00 && c <= 0xfe0f) || (c >= 0xe0100 && c <= 0xe01ef);
}

bool is_pictograph(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EXTENDED_PICTOGRAPHIC);
}

// A zero width joiner that ties two pictographs into one emoji (a family, a rainbow flag) is part
// of the emoji; anywhere else it only hides.
bool joins_emoji(char32_t before, char32_t after) {
  if (!is_pictograph(after)) return false;
  return is_pictograph(before) || before == kVariationSelector16 ||
         u_hasBinaryProperty(static_cast<UChar32>(before), UCHAR_EMOJI_MODIFIER);
}

// The end of the tag characters that spell a subdivision flag after the black flag that ends at
// `at` (the flag of Scotland: the black flag, tags, the cancel tag), or `at` when none do: tags
// anywhere else carry hidden text.
std::size_t flag_tags_end(std::string_view text, std::size_t at) {
  std::size_t end = at;
  bool any = false;
  while (end < text.size()) {
    const Utf8Unit unit = decode_utf8(text, end);
    if (!unit.valid) return at;
    if (unit.code_point == kCancelTag) return any ? end + unit.length : at;
    if (unit.code_point < 0xe0020 || unit.code_point > 0xe007e) return at;
    any = true;
    end += unit.length;
  }
  return at;
}

// The text of one ASCII byte that is not plain: a control or the backslash.
std::string ascii_escape(unsigned char byte, VisibleMode mode) {
  switch (byte) {
    case '\n':
      return mode == VisibleMode::kComposed ? "\n" : "\\n";
    case '\\':
      return mode == VisibleMode::kComposed ? "\\" : "\\\\";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return fmt::format("\\x{:02x}", byte);
  }
}

char32_t code_point_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return kNoCharacter;
  const Utf8Unit unit = decode_utf8(text, at);
  return unit.valid ? unit.code_point : kNoCharacter;
}

}  // namespace

bool is_hidden_character(char32_t code_point) {
  if (code_point < 0x20 || (code_point >= 0x7f && code_point < 0xa0)) return true;
  if (is_lookalike_blank(code_point)) return true;
  const auto value = static_cast<UChar32>(code_point);
  switch (u_charType(value)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SURROGATE:
      return true;
    default:
      break;
  }
  // Characters that draw nothing whatever their category (a Hangul filler, the combining
  // grapheme joiner); variation selectors choose the look of the character before them instead.
  return u_hasBinaryProperty(value, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) &&
         !is_variation_selector(code_point);
}

std::size_t append_visible(std::string& out, std::string_view text, VisibleMode mode,
                           std::size_t max_added) {
  const std::size_t start = out.size();
  const auto room = [&](std::size_t length) { return out.size() - start + length <= max_added; };
  std::size_t at = 0;
  // The character before `at`, for a joiner inside an emoji, and the end of the tags that
  // spell a flag.
  char32_t previous = kNoCharacter;
  std::size_t flag_end = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // Runs of printable ASCII, the common case, are copied in one piece.
    if (is_plain_ascii(byte)) {
      std::size_t end = at + 1;
      while (end < text.size() && is_plain_ascii(static_cast<unsigned char>(text[end]))) ++end;
      const std::size_t fits = std::min(end - at, max_added - (out.size() - start));
      out.append(text.substr(at, fits));
      at += fits;
      if (fits > 0) previous = static_cast<unsigned char>(text[at - 1]);
      if (at < end) break;
      continue;
    }
    std::string piece;
    std::size_t length = 1;
    char32_t current = byte;
    if (byte < 0x80) {
      piece = ascii_escape(byte, mode);
    } else {
      const Utf8Unit unit = decode_utf8(text, at);
      length = unit.length;
      current = unit.valid ? unit.code_point : kNoCharacter;
      if (!unit.valid) {
        // Each byte of an invalid unit on its own, so the escapes give back the exact bytes.
        for (std::size_t i = 0; i < unit.length; ++i) {
          piece += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[at + i]));
        }
      } else if (is_hidden_character(unit.code_point) && at >= flag_end &&
                 !(unit.code_point == kZeroWidthJoiner &&
                   joins_emoji(previous, code_point_at(text, at + length)))) {
        const auto value = static_cast<std::uint32_t>(unit.code_point);
        piece = value > 0xffff ? fmt::format("\\U{:08x}", value) : fmt::format("\\u{:04x}", value);
      } else {
        piece.assign(text.substr(at, unit.length));
        if (unit.code_point == kBlackFlag) flag_end = flag_tags_end(text, at + length);
      }
    }
    if (!room(piece.size())) break;
    out += piece;
    previous = current;
    at += length;
  }
  return at;
}

std::string visible_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_visible(out, text);
  return out;
}

}  // namespace twinsift::base
