#include "shell/text_pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace twinsift::shell {
namespace {

std::string joined(const std::deque<std::string>& pieces) {
  std::string text;
  for (const std::string& piece : pieces) text += piece;
  return text;
}

TEST(SplitText, PiecesJoinToTheTextAndNeverCutACharacter) {
  struct Case {
    std::string text;
    std::size_t most;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"", 4, {""}},
      {"abcd", 4, {"abcd"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      // "é" is two bytes, "€" three, "𝄞" four: cuts move back to the character's first byte.
      {"abc\xC3\xA9z", 4, {"abc", "\xC3\xA9z"}},
      {"a\xE2\x82\xAC\xE2\x82\xAC", 3, {"a", "\xE2\x82\xAC", "\xE2\x82\xAC"}},
      {"\xF0\x9D\x84\x9E\xF0\x9D\x84\x9E", 5, {"\xF0\x9D\x84\x9E", "\xF0\x9D\x84\x9E"}},
      // A character longer than a piece has to be cut through; the text still comes back whole.
      {"\xF0\x9D\x84\x9E", 2, {"\xF0\x9D", "\x84\x9E"}},
  };
  for (const Case& c : cases) {
    const std::deque<std::string> pieces = split_text(c.text, c.most);
    EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), c.pieces) << c.text;
    EXPECT_EQ(joined(pieces), c.text);
  }
}

TEST(SplitText, ALargeTextOfMixedCharactersComesBackWhole) {
  std::string text;
  for (int i = 0; i < 50'000; ++i)
    text += (i % 3 == 0) ? "\xE2\x82\xAC" : (i % 3 == 1 ? "a" : "\xC3\xA9");
  const std::deque<std::string> pieces = split_text(text, 1000);
  EXPECT_EQ(joined(pieces), text);
  for (const std::string& piece : pieces) {
    EXPECT_LE(piece.size(), 1000u);
    EXPECT_NE(static_cast<unsigned char>(piece.front()) & 0xC0, 0x80)
        << "piece starts mid-character";
  }
}

}  // namespace
}  // namespace twinsift::shell
