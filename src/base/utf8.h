// UTF-8 decoding for path names and console text.
//
// Invalid input is decoded the way Unicode recommends for replacement: each maximal prefix of a
// would-be sequence counts as one invalid unit, so "\xE2\x82" followed by "A" is one invalid
// unit and then "A".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace twinsift::base {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct Utf8Unit {
  char32_t code_point;  // kReplacementCharacter when !valid
  std::size_t length;   // bytes taken, at least 1
  bool valid;
};

// Decodes the unit starting at `at` (< text.size()).
Utf8Unit decode_utf8(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);

// The text with every invalid unit replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace twinsift::base
