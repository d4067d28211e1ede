// Display forms of path texts for messages: plain, 'quoted', or $'escaped'.
#include <fmt/format.h>

#include <vector>

#include "base/utf8.h"
#include "base/visible_text.h"
#include "scanner/paths/path.h"

namespace twinsift::scanner {
namespace {

// One unit of a decoded path text: a character, or a unit that does not decode (a byte of
// invalid UTF-8, or an unpaired UTF-16 surrogate).
struct DisplayUnit {
  char32_t code_point;  // U+FFFD when !valid
  bool valid;
  std::uint32_t raw;  // the undecodable byte or surrogate
};

enum class Encoding { kUtf8, kUtf16 };

std::vector<DisplayUnit> decode(std::string_view bytes) {
  std::vector<DisplayUnit> units;
  for (std::size_t at = 0; at < bytes.size();) {
    const base::Utf8Unit unit = base::decode_utf8(bytes, at);
    if (unit.valid) {
      units.push_back({unit.code_point, true, 0});
    } else {
      // Each byte that does not decode shows on its own.
      for (std::size_t i = 0; i < unit.length; ++i) {
        units.push_back(
            {base::kReplacementCharacter, false, static_cast<unsigned char>(bytes[at + i])});
      }
    }
    at += unit.length;
  }
  return units;
}

std::vector<DisplayUnit> decode(std::u16string_view units16) {
  std::vector<DisplayUnit> units;
  for (std::size_t at = 0; at < units16.size(); ++at) {
    const char16_t unit = units16[at];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && at + 1 < units16.size() && units16[at + 1] >= 0xDC00 && units16[at + 1] <= 0xDFFF) {
      const char32_t code_point = 0x10000 + ((unit - 0xD800) << 10) + (units16[at + 1] - 0xDC00);
      units.push_back({code_point, true, 0});
      ++at;
    } else if (high || low) {
      units.push_back({base::kReplacementCharacter, false, unit});
    } else {
      units.push_back({unit, true, 0});
    }
  }
  return units;
}

bool needs_escapes(const std::vector<DisplayUnit>& units) {
  for (const DisplayUnit& unit : units) {
    const char32_t c = unit.code_point;
    if (c < 0x20 || c == 0x7F || c == base::kReplacementCharacter) return true;
    // A direction override or an invisible character would make the name read as another.
    if (base::is_hidden_character(c)) return true;
  }
  return false;
}

bool needs_quotes(char32_t c) {
  return c == '\t' || c == ' ' || c == '"' || (c >= 0x23 && c <= 0x2B) ||
         (c >= 0x3B && c <= 0x3F) || (c >= 0x5B && c <= 0x5D) || c == 0x60 ||
         (c >= 0x7B && c <= 0x7D) || c == 0x02DC;
}

std::string escape(const std::vector<DisplayUnit>& units, Encoding encoding) {
  std::string out;
  for (const DisplayUnit& unit : units) {
    if (!unit.valid) {
      out += encoding == Encoding::kUtf16 ? fmt::format("\\u{:06X}", unit.raw)
                                          : fmt::format("\\x{:02X}", unit.raw);
      continue;
    }
    switch (unit.code_point) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (unit.code_point < 0x20) {
          out += fmt::format("\\x{:02X}", static_cast<unsigned>(unit.code_point));
        } else if (unit.code_point > 0x7F && base::is_hidden_character(unit.code_point)) {
          base::append_visible(out, [&] {
            std::string one;
            base::append_utf8(one, unit.code_point);
            return one;
          }());
        } else {
          base::append_utf8(out, unit.code_point);
        }
    }
  }
  return out;
}

std::string quote(const std::vector<DisplayUnit>& units, Encoding encoding) {
  // Shown bare, an empty text would leave no trace in the message.
  if (units.empty()) return "''";
  if (needs_escapes(units)) return "$'" + escape(units, encoding) + "'";
  std::string text;
  bool quoted = false;
  for (const DisplayUnit& unit : units) {
    quoted = quoted || needs_quotes(unit.code_point);
    if (unit.code_point == '\'') text += '\\';
    base::append_utf8(text, unit.code_point);
  }
  // A single quote is itself one of the characters that need quotes, so an unquoted text never
  // carries an escaped one.
  return quoted ? "'" + text + "'" : text;
}

}  // namespace

std::string quote_path(std::string_view system_path) {
  return quote(decode(system_path), Encoding::kUtf8);
}

std::string quote_path(std::u16string_view windows_path) {
  return quote(decode(windows_path), Encoding::kUtf16);
}

std::string escape_path(std::string_view system_path) {
  return escape(decode(system_path), Encoding::kUtf8);
}

std::string escape_path(std::u16string_view windows_path) {
  return escape(decode(windows_path), Encoding::kUtf16);
}

}  // namespace twinsift::scanner
