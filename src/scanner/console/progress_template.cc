/*
 * Compiles a layout string once into a list of pieces, then fills those pieces on every draw.
 * `create` scans for "{...}" spans, turns known ones into keyed pieces with an optional width and
 * alignment, and merges all other text into literal pieces. `render` walks the pieces, formats
 * each value, and pads it by its code point count. `render_bar` turns a position and length into a
 * fixed-width bar with integer-only arithmetic. `visible_columns` gives the display the on-screen
 * width of a rendered line.
 */
#include "scanner/console/progress_template.h"

#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "base/byte_size.h"
#include "base/utf8.h"

namespace twinsift::scanner {
namespace {

constexpr std::size_t kDefaultBarWidth = 20;

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  // Steps by the length of each decoded UTF-8 sequence, so "é" in two bytes counts as one column.
  for (std::size_t at = 0; at < text.size(); at += base::decode_utf8(text, at).length) ++count;
  return count;
}

std::vector<std::string_view> split_code_points(std::string_view text) {
  std::vector<std::string_view> units;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = base::decode_utf8(text, at).length;
    units.push_back(text.substr(at, length));
    at += length;
  }
  return units;
}

void append_repeated(std::string& out, std::string_view unit, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out.append(unit);
}

}  // namespace

ProgressTemplate ProgressTemplate::create(std::string_view text) {
  static constexpr struct {
    std::string_view name;
    Key key;
  } kKeys[] = {
      {"msg", Key::kMessage}, {"spinner", Key::kSpinner}, {"pos", Key::kPosition},
      {"len", Key::kLength},  {"bytes", Key::kBytes},     {"total_bytes", Key::kTotalBytes},
      {"bar", Key::kBar},
  };

  // "name", "name:N", "name:<N" or "name:>N"; anything else is not a placeholder.
  const auto placeholder = [&](std::string_view inside) -> std::optional<Piece> {
    const std::size_t colon = inside.find(':');
    const std::string_view name = inside.substr(0, colon);
    Piece piece;
    bool known = false;
    for (const auto& candidate : kKeys) {
      if (candidate.name == name) {
        piece.key = candidate.key;
        known = true;
      }
    }
    if (!known) return std::nullopt;
    if (colon == std::string_view::npos) return piece;

    std::string_view format = inside.substr(colon + 1);
    // An alignment sign must be followed by digits: "msg:>" and "msg:" leave an empty format and
    // are rejected, while "pos:>10" gives right alignment and width 10.
    if (!format.empty() && (format.front() == '<' || format.front() == '>')) {
      piece.align_right = format.front() == '>';
      format.remove_prefix(1);
    }
    const char* end = format.data() + format.size();
    const auto [stop, error] = std::from_chars(format.data(), end, piece.width);
    // `stop != end` rejects trailing junk such as "10x"; a width too large for size_t fails with a
    // range error and is rejected too.
    if (format.empty() || error != std::errc() || stop != end) return std::nullopt;
    return piece;
  };

  ProgressTemplate result;
  const auto add_literal = [&](std::string_view literal) {
    if (literal.empty()) return;
    // Adjacent literal text is merged into one piece, so a rejected "{" joins the text around it
    // instead of starting a new piece.
    if (result.pieces_.empty() || result.pieces_.back().key != Key::kLiteral) {
      result.pieces_.push_back(Piece{});
    }
    result.pieces_.back().literal.append(literal);
  };

  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    if (open == std::string_view::npos) {
      add_literal(text.substr(at));
      break;
    }
    add_literal(text.substr(at, open - at));
    const std::size_t close = text.find('}', open + 1);
    std::optional<Piece> piece;
    // The first "}" after the brace closes it, so in "{a{msg}}" the span "a{msg" is unknown: only
    // the "{" is kept as text and scanning resumes at "a", which then finds "{msg}".
    if (close != std::string_view::npos)
      piece = placeholder(text.substr(open + 1, close - open - 1));
    if (piece) {
      result.pieces_.push_back(std::move(*piece));
      at = close + 1;
    } else {
      add_literal("{");
      at = open + 1;
    }
  }
  return result;
}

std::string ProgressTemplate::render(const ProgressValues& values) const {
  std::string out;
  for (const Piece& piece : pieces_) {
    std::string value;
    switch (piece.key) {
      case Key::kLiteral:
        out.append(piece.literal);
        // `continue` skips the padding step, since literals carry no width.
        continue;
      case Key::kMessage:
        value = values.message;
        break;
      case Key::kSpinner:
        value = values.spinner_frame;
        break;
      case Key::kPosition:
        value = fmt::format("{}", values.position);
        break;
      case Key::kLength:
        value = fmt::format("{}", values.length);
        break;
      case Key::kBytes:
        value = base::format_byte_size(values.position);
        break;
      case Key::kTotalBytes:
        value = base::format_byte_size(values.length);
        break;
      case Key::kBar:
        value =
            render_bar(values.position, values.length,
                       piece.width == 0 ? kDefaultBarWidth : piece.width, values.progress_chars);
        break;
    }
    const std::size_t columns = code_points(value);
    // Padding only ever widens a value; one longer than the width is kept whole. For a bar, the
    // rendered bar already has exactly `width` code points, so it gets no extra padding.
    const std::size_t padding = piece.width > columns ? piece.width - columns : 0;
    if (piece.align_right) out.append(padding, ' ');
    out.append(value);
    if (!piece.align_right) out.append(padding, ' ');
  }
  return out;
}

std::string render_bar(std::uint64_t position, std::uint64_t length, std::size_t width,
                       std::string_view progress_chars) {
  const std::vector<std::string_view> chars = split_code_points(progress_chars);
  // Missing characters fall back in order: no characters gives "=" and " "; one gives that
  // character and " "; two give those two with the filled one as edge; three or more take the
  // first, the second as edge, and the last.
  const std::string_view filled_char = chars.empty() ? "=" : chars.front();
  const std::string_view empty_char = chars.size() < 2 ? " " : chars.back();
  const std::string_view edge_char = chars.size() < 3 ? filled_char : chars[1];

  std::size_t filled = width;
  if (length != 0 && position < length) {
    // floor(position × width / length) by adding `position` once per cell, carrying whole
    // lengths out: exact even where position × width would not fit in 64 bits.
    filled = 0;
    std::uint64_t remainder = 0;
    // Each cell adds `position` to the remainder, and once it reaches `length` one cell is filled
    // and `length` is taken off. This is written as subtracting `length - position`, so the sum
    // never exceeds `length`. Example with position 2, length 3, width 3: the remainder goes 0→2,
    // then 2→1 filling a cell, then 1→0 filling another, so 2 cells are filled, which is
    // floor(6/3).
    for (std::size_t cell = 0; cell < width; ++cell) {
      if (remainder >= length - position) {
        remainder -= length - position;
        ++filled;
      } else {
        remainder += position;
      }
    }
  }
  // Example: position 1 of 100 in 50 cells fills none but still shows the edge mark, so any
  // started work is visible; position 0 shows no mark.
  const std::size_t edge = position > 0 && filled < width ? 1 : 0;

  std::string bar;
  append_repeated(bar, filled_char, filled);
  append_repeated(bar, edge_char, edge);
  append_repeated(bar, empty_char, width - filled - edge);
  return bar;
}

std::size_t visible_columns(std::string_view text) {
  std::size_t columns = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    // An ESC not followed by "[" is counted as one visible column, and a sequence cut off at the
    // end of the text is skipped to the end.
    if (text[at] == '\x1b' && at + 1 < text.size() && text[at + 1] == '[') {
      // A control sequence ends with its final byte, '@' to '~'.
      at += 2;
      while (at < text.size() && !(text[at] >= '@' && text[at] <= '~')) ++at;
      if (at < text.size()) ++at;
      continue;
    }
    at += base::decode_utf8(text, at).length;
    ++columns;
  }
  return columns;
}

}  // namespace twinsift::scanner
