// Cuts a UTF-8 text into pieces of at most `most` bytes (at least one byte each) that each stay
// valid UTF-8 on their own: a cut never falls inside a character's bytes, unless a character is
// longer than `most`. Joined in order, the pieces give the text back. An empty text gives one
// empty piece.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace twinsift::shell {

std::deque<std::string> split_text(std::string text, std::size_t most);

}  // namespace twinsift::shell
