#include "scanner/console/progress_template.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace twinsift::scanner {
namespace {

TEST(ProgressTemplate, FillsPlaceholdersAndPassesEverythingElseThrough) {
  ProgressValues values;
  values.message = "h\xC3\xA9llo";  // five code points in six bytes
  values.position = 42;
  values.length = 2'000'000;
  values.spinner_frame = "<>";

  struct Case {
    const char* layout;
    const char* expected;
  };
  const Case cases[] = {
      {"{pos}", "42"},
      {"{pos:>5}|", "   42|"},
      {"{pos:<5}|", "42   |"},
      {"{pos:5}|", "42   |"},  // left is the default
      {"{len}", "2000000"},
      {"{bytes:>8}/{total_bytes}", "    42 B/2.0 MB"},
      {"{msg:7}|", "h\xC3\xA9llo  |"},  // padding counts code points, not bytes
      {"{msg:3}|", "h\xC3\xA9llo|"},    // a longer value is kept whole
      {"[{spinner}]", "[<>]"},
      {"\x1b[36m\x1b[1m{pos}\x1b[0m", "\x1b[36m\x1b[1m42\x1b[0m"},
      {"{unknown} {pos:x} {pos:} {pos", "{unknown} {pos:x} {pos:} {pos"},
      {"{{pos}}", "{42}"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressTemplate::create(c.layout).render(values), c.expected) << c.layout;
  }
}

TEST(ProgressTemplate, BarWidthComesFromThePlaceholder) {
  ProgressValues values;
  values.position = 1;
  values.length = 2;
  EXPECT_EQ(ProgressTemplate::create("[{bar:6}]").render(values), "[===>  ]");
  EXPECT_EQ(ProgressTemplate::create("{bar}").render(values).size(), 20u);
}

TEST(ProgressBar, FillsInProportionWithAnEdgeWhileNeitherEmptyNorFull) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t position;
    std::uint64_t length;
    std::size_t width;
    std::string expected;
  };
  const Case cases[] = {
      {0, 10, 10, "          "},
      {1, 1000, 10, ">         "},  // something done shows the edge before a cell is full
      {5, 10, 10, "=====>    "},
      {9, 10, 10, "=========>"},
      {10, 10, 10, "=========="},
      {15, 10, 10, "=========="},  // past the end stays full
      {0, 0, 10, "=========="},    // nothing to do counts as done
      {1, 3, 3, "=> "},
      {kMax - 1, kMax, 50, std::string(49, '=') + ">"},  // no overflow near the limit
      {kMax / 2, kMax, 50, std::string(24, '=') + ">" + std::string(25, ' ')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render_bar(c.position, c.length, c.width, "=> "), c.expected)
        << c.position << "/" << c.length;
  }
}

TEST(ProgressBar, ProgressCharactersAreCodePoints) {
  EXPECT_EQ(render_bar(1, 2, 4, "\u2588\u258C\u2591"), "\u2588\u2588\u258C\u2591");
}

TEST(VisibleColumns, SkipsEscapeSequencesAndCountsCodePoints) {
  EXPECT_EQ(visible_columns("\x1b[36m\x1b[1mab\x1b[0m\xC3\xA9"), 3u);
  EXPECT_EQ(visible_columns("\r\x1b[2A\x1b[J"), 1u);  // the carriage return is a code point
  EXPECT_EQ(visible_columns(""), 0u);
}

}  // namespace
}  // namespace twinsift::scanner
