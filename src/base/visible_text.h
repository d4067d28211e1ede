// Text from outside the program (a page's message, a path, a file name) as it may appear in a log
// line or on a terminal: it never starts a new line, never moves the cursor or changes colours,
// and never reads as another text. Each character that would do any of that is written as a
// visible escape:
//
//   \n \r \t and \\ for the backslash itself (so an escape in the text stays distinguishable),
//   \x1b  for other C0 controls and DEL (two hex digits), and for each byte that is not valid UTF-8,
//   \u202e for C1 controls, line and paragraph separators, invisible format characters
//          (bidirectional controls, zero-width characters, the byte order mark, the soft hyphen),
//          blanks that pass for a space or for nothing (the no-break space, the thin space) and
//          other characters that draw nothing; \U000e0001 above the Basic Multilingual Plane.
//
// Everything else, any printable letter of any script, passes as it is, and so do the parts of
// an emoji: a zero width joiner between two pictographs and the tags that spell a subdivision
// flag. The page shows file names by the same rule (ui/src/format/visibleName.ts; the cases both
// are held to are in tests/shared/visible_text_cases.json), marking escapes by style instead of
// doubling the backslash.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace twinsift::base {

// Whether a decoded character is one that visible_text escapes (control, separator, format,
// blank or drawing nothing) wherever it stands; a joiner or a tag inside an emoji stays all the same.
bool is_hidden_character(char32_t code_point);

enum class VisibleMode {
  // Text from outside: every escape above.
  kExternal,
  // A message the program composed, whose outside parts were escaped already: line feeds (the
  // program's own multi-line layouts) and backslashes (escapes made before) stay; anything
  // else that slipped through unescaped is caught here.
  kComposed,
};

// Appends `text` to `out` with the escapes of `mode`, stopping before the first character whose
// text would make `out` grow by more than `max_added` bytes. Answers how many bytes of `text`
// were taken: text.size() unless it stopped, and never in the middle of a character.
std::size_t append_visible(std::string& out, std::string_view text,
                           VisibleMode mode = VisibleMode::kExternal,
                           std::size_t max_added = std::numeric_limits<std::size_t>::max());

std::string visible_text(std::string_view text);

}  // namespace twinsift::base
