/*
 * Decodes and encodes UTF-8 under the strict well-formed byte ranges. decode_utf8 reads one unit
 * at an offset below the text size and returns its code point, byte length and validity.
 * is_valid_utf8 and utf8_lossy step through the text by those lengths; utf8_lossy copies valid
 * units as they are and writes U+FFFD through append_utf8 for each invalid one.
 */
#include "base/utf8.h"

namespace twinsift::base {
namespace {

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

}  // namespace

Utf8Unit decode_utf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const std::size_t left = text.size() - at;
  const unsigned char first = byte(0);
  if (first < 0x80) return {first, 1, true};

  std::size_t needed;
  unsigned char second_low = 0x80, second_high = 0xBF;
  char32_t code_point;
  // 0xC0 and 0xC1 could only start overlong forms, and a stray continuation byte lands in the else
  // branch, so both become one-byte invalid units.
  if (in_range(first, 0xC2, 0xDF)) {
    needed = 1;
    code_point = first & 0x1F;
  } else if (in_range(first, 0xE0, 0xEF)) {
    needed = 2;
    code_point = first & 0x0F;
    // A lead byte of 0xE0 followed by a second byte below 0xA0 would be an overlong encoding.
    if (first == 0xE0) second_low = 0xA0;
    if (first == 0xED) second_high = 0x9F;  // no surrogates
  } else if (in_range(first, 0xF0, 0xF4)) {
    needed = 3;
    code_point = first & 0x07;
    if (first == 0xF0) second_low = 0x90;
    if (first == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {kReplacementCharacter, 1, false};
  }

  for (std::size_t i = 1; i <= needed; ++i) {
    const unsigned char low = i == 1 ? second_low : 0x80;
    const unsigned char high = i == 1 ? second_high : 0xBF;
    // For "\xE2\x82A", i=2 meets 'A' and returns length 2, so 'A' is decoded on its own next.
    if (i >= left || !in_range(byte(i), low, high)) return {kReplacementCharacter, i, false};
    // Adds six bits per byte: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  return {code_point, needed + 1, true};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Unit unit = decode_utf8(text, at);
    if (!unit.valid) return false;
    at += unit.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Unit unit = decode_utf8(text, at);
    if (unit.valid) {
      out.append(text.substr(at, unit.length));
    } else {
      // Writes one U+FFFD per invalid unit, however many bytes the unit took.
      append_utf8(out, kReplacementCharacter);
    }
    at += unit.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace twinsift::base
