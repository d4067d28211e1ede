// The one-line layout of a progress display: literal text with placeholders that are filled in
// each time the display is drawn.
//
// A placeholder is "{key}", "{key:N}", "{key:<N}" or "{key:>N}": the value is padded with blanks
// to N columns, on the right ("<", the default) or on the left (">"); a longer value is kept
// whole. A column is one code point. For `bar`, N is the width of the bar itself. Keys:
//   msg          the display's message
//   spinner      the current animation frame
//   pos, len     position and length as decimal numbers
//   bytes, total_bytes   position and length as byte-size text
//   bar          a bar filled in proportion to pos / len
// Anything else, including "{" that does not start a known placeholder and escape sequences,
// passes through unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace twinsift::scanner {

struct ProgressValues {
  std::string_view message;
  std::uint64_t position = 0;
  std::uint64_t length = 0;
  std::string_view spinner_frame;
  // First code point fills the bar, the last one pads it; a middle one marks the leading edge.
  std::string_view progress_chars = "=> ";
};

class ProgressTemplate {
 public:
  static ProgressTemplate create(std::string_view text);

  std::string render(const ProgressValues& values) const;

 private:
  enum class Key { kLiteral, kMessage, kSpinner, kPosition, kLength, kBytes, kTotalBytes, kBar };
  struct Piece {
    Key key = Key::kLiteral;
    std::string literal;
    std::size_t width = 0;  // 0: no padding (and the default width for a bar)
    bool align_right = false;
  };

  std::vector<Piece> pieces_;
};

// `width` columns: filled in proportion to position / length (capped at full; a length of 0
// counts as full), with the edge mark after the filled part while the bar is neither empty nor
// full.
std::string render_bar(std::uint64_t position, std::uint64_t length, std::size_t width,
                       std::string_view progress_chars);

// Columns taken by `text` on a terminal: code points outside escape sequences.
std::size_t visible_columns(std::string_view text);

}  // namespace twinsift::scanner
