/*
 * Tests UTF-8 checking, lossy repair and decoding. It covers validity at the encoding's edges, how
 * many replacements each kind of bad input gets, and that decoding and then re-encoding gives back
 * the same bytes.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace twinsift::base {
namespace {

TEST(Utf8, ValidityOfBoundaryCases) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9", true},           // é
      {"\xE2\x82\xAC", true},       // €
      {"\xF0\x9F\x98\x80", true},   // 😀
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xC3", false},              // cut short
      {"\xFF", false},
      {"a\x80", false},  // lone continuation byte
  };
  for (const Case& c : cases) {
    // PrintToString puts the case's bytes into the failure message, since many of them are not
    // printable.
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(std::string(c.text));
  }
}

TEST(Utf8, LossyReplacesEachMaximalInvalidPrefixOnce) {
  EXPECT_EQ(utf8_lossy("ok"), "ok");
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  // A cut-short three-byte sequence is one replacement, then the next character stands.
  EXPECT_EQ(utf8_lossy("\xE2\x82"
                       "A"),
            "\xEF\xBF\xBD"
            "A");
  // Two stray continuation bytes are two replacements.
  EXPECT_EQ(utf8_lossy("\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  // The encoded surrogate gets three replacements, one per byte, while the cut-short sequence
  // above gets one.
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, DecodesCodePointsAndEncodesThemBack) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::string rebuilt;
  std::u32string points;
  // Decoding advances by each unit's length, 1 to 4 bytes here, and every code point is re-encoded
  // so that rebuilt can be compared with text.
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Unit unit = decode_utf8(text, at);
    ASSERT_TRUE(unit.valid);
    points += unit.code_point;
    append_utf8(rebuilt, unit.code_point);
    at += unit.length;
  }
  EXPECT_EQ(points, U"a\u00E9\u20AC\U0001F600");
  EXPECT_EQ(rebuilt, text);
}

}  // namespace
}  // namespace twinsift::base
