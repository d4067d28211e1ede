#include "base/visible_text.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>

#include "base/utf8.h"

namespace twinsift::base {
namespace {

bool is_plain_ascii(unsigned char c) { return c >= 0x20 && c < 0x7f && c != '\\'; }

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
    case '\0':
      return "\\0";
    default:
      return fmt::format("\\x{:02x}", byte);
  }
}

}  // namespace

bool is_hidden_character(char32_t code_point) {
  if (code_point < 0x20 || (code_point >= 0x7f && code_point < 0xa0)) return true;
  switch (u_charType(static_cast<UChar32>(code_point))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SURROGATE:
      return true;
    default:
      return false;
  }
}

std::size_t append_visible(std::string& out, std::string_view text, VisibleMode mode,
                           std::size_t max_added) {
  const std::size_t start = out.size();
  const auto room = [&](std::size_t length) { return out.size() - start + length <= max_added; };
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // Runs of printable ASCII, the common case, are copied in one piece.
    if (is_plain_ascii(byte)) {
      std::size_t end = at + 1;
      while (end < text.size() && is_plain_ascii(static_cast<unsigned char>(text[end]))) ++end;
      const std::size_t fits = std::min(end - at, max_added - (out.size() - start));
      out.append(text.substr(at, fits));
      at += fits;
      if (at < end) break;
      continue;
    }
    std::string piece;
    std::size_t length = 1;
    if (byte < 0x80) {
      piece = ascii_escape(byte, mode);
    } else {
      const Utf8Unit unit = decode_utf8(text, at);
      length = unit.length;
      if (!unit.valid) {
        // Each byte of an invalid unit on its own, so the escapes give back the exact bytes.
        for (std::size_t i = 0; i < unit.length; ++i) {
          piece += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[at + i]));
        }
      } else if (is_hidden_character(unit.code_point)) {
        const auto value = static_cast<std::uint32_t>(unit.code_point);
        piece = value > 0xffff ? fmt::format("\\U{:08x}", value) : fmt::format("\\u{:04x}", value);
      } else {
        piece.assign(text.substr(at, unit.length));
      }
    }
    if (!room(piece.size())) break;
    out += piece;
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
