/*
 * Cuts a byte string into pieces of at most `most` bytes, stepping each inner cut back onto a
 * character's first byte.
 */
#include "shell/text_pieces.h"

namespace twinsift::shell {

namespace {
bool continues_a_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }
}  // namespace

std::deque<std::string> split_text(std::string text, std::size_t most) {
  if (most == 0) most = 1;
  std::deque<std::string> pieces;
  if (text.size() <= most) {
    pieces.push_back(std::move(text));
    return pieces;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(text.size(), start + most);
    if (end < text.size()) {
      // For most 4 and "abcé" (5 bytes), end 4 is the second byte of é, so cut falls back to 3 and
      // the pieces are "abc" and "é".
      std::size_t cut = end;
      while (cut > start && continues_a_character(text[cut])) --cut;
      if (cut > start) end = cut;  // else one character longer than `most`: cut through it
    }
    pieces.push_back(text.substr(start, end - start));
    start = end;
  }
  return pieces;
}

}  // namespace twinsift::shell
