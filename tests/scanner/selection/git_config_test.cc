#include "scanner/selection/git_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace twinsift::scanner {
namespace {

TEST(GitConfig, FindsTheLastValueOfCoreExcludesFile) {
  struct Case {
    std::string_view text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"[core]\n\texcludesfile = /a/b\n", "/a/b"},
      {"[core]\nexcludesfile=/a\n[user]\nname = x\n[core]\nexcludesfile = /b", "/b"},
      {"[core]\nexcludesfile = /a\n[other]\nexcludesfile = /b", "/a"},
      // Names are case-insensitive, the way git users write them.
      {"[Core]\n\texcludesFile = x", "x"},
      {"[CORE]\nEXCLUDESFILE = x", "x"},
      // Other sections, subsections, and settings outside any section do not count.
      {"[user]\nexcludesfile = x", std::nullopt},
      {"[core \"sub\"]\nexcludesfile = x", std::nullopt},
      {"[core.sub]\nexcludesfile = x", std::nullopt},
      {"excludesfile = x", std::nullopt},
      {"[core \"a\\\"]b\"]\nexcludesfile = x\n[core]\nother = 1", std::nullopt},
      {"[core \"a\\\"]b\"]\nexcludesfile = x\n[core]\nexcludesfile = y", "y"},
      {"[core] excludesfile = x", "x"},
      // Comments.
      {"[core]\n# excludesfile = x\n; excludesfile = y\n", std::nullopt},
      {"[core] # section comment\nexcludesfile = x # comment", "x"},
      {"[core]\nexcludesfile = x;comment", "x"},
      // Whitespace around a value goes; inside it and inside quotes it stays.
      {"[core]\nexcludesfile =   a  b  \t", "a  b"},
      {"[core]\nexcludesfile = \"  a # b ; c  \"", "  a # b ; c  "},
      {"[core]\nexcludesfile = my\" \"file", "my file"},
      {"[core]\nexcludesfile =", ""},
      // Escapes and continued lines.
      {"[core]\nexcludesfile = a\\\\b\\\"c", "a\\b\"c"},
      {"[core]\nexcludesfile = a\\tb\\nc", "a\tb\nc"},
      {"[core]\nexcludesfile = one\\\ntwo", "onetwo"},
      // CRLF files.
      {"[core]\r\nexcludesfile = x\r\n", "x"},
      {"[core]\r\nexcludesfile = one\\\r\ntwo\r\n", "onetwo"},
      // Lines git would reject are passed over; the rest of the file still counts.
      {"[core]\nexcludesfile\n", std::nullopt},
      {"[core]\nexcludesfile = good\nexcludesfile = \"open\n", "good"},
      {"[core]\nexcludesfile = good\nexcludesfile = bad\\q\n", "good"},
      {"[core]\n=x\nexcludesfile = y", "y"},
      {"[bad header\nexcludesfile = x", std::nullopt},
      {"[core]\n[\"no name\"]\nexcludesfile = x", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(git_config_last_value(c.text, "core", "excludesfile"), c.expected)
        << testing::PrintToString(std::string(c.text));
  }
}

}  // namespace
}  // namespace twinsift::scanner
