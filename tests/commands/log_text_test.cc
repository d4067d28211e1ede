#include "commands/log_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/logging.h"
#include "base/quoted_text.h"

namespace twinsift::commands {
namespace {

// Paths and names in records are quoted: whatever a file is called, its text stays on one line
// and shows each hidden character.
TEST(QuotedText, HostileNamesStayOnOneVisibleLine) {
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"/home/u/a.jpg", R"("/home/u/a.jpg")"},
      {"/home/u/two\nlines.exe", R"("/home/u/two\nlines.exe")"},
      {"/home/u/say \"hi\"", R"("/home/u/say \"hi\"")"},
      {"/home/u/\x1b]0;title\x07", R"("/home/u/\x1b]0;title\x07")"},
      {"/home/u/invoice\u202Efdp.exe", R"("/home/u/invoice\u202efdp.exe")"},
      {"/home/u/caf\xE9", R"("/home/u/caf\xe9")"},
      {std::string("/a\0b", 4), R"("/a\x00b")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(base::quoted_text(c.text), c.quoted);
    EXPECT_EQ(log_line(std::vector<std::string>{c.text}), "[" + c.quoted + "]");
  }
}

TEST(QuotedText, ALongTextIsCutWithTheBytesLeftOut) {
  std::string out;
  base::append_quoted_text(out, "abc\"def", 8);
  EXPECT_EQ(out, R"("abc\"de... [1 bytes left out]")");
  out.clear();
  base::append_quoted_text(out, std::string(100, 'x'), 0);
  EXPECT_EQ(out, R"("... [100 bytes left out]")");
}

// A dump of a huge argument stops formatting at the limit: its size is the limit's, not the
// argument's, and it says how much it left out.
TEST(LogText, AHugeValueStopsAtTheLimitWithANote) {
  const std::vector<std::string> paths(200'000, "/home/user/" + std::string(480, 'p'));
  for (const bool multi_line : {true, false}) {
    SCOPED_TRACE(multi_line);
    const std::string text = multi_line ? log_text(paths) : log_line(paths);
    EXPECT_LE(text.size(), base::kMaxLogRecordBytes);
    EXPECT_GE(text.size(), LogTextWriter::kDefaultLimit - 1024);
    EXPECT_NE(text.find(" more left out"), std::string::npos);
    EXPECT_EQ(text.back(), ']');
  }
  const std::vector<std::string> one = {std::string(10'000'000, 'a')};
  const std::string line = log_line(one);
  EXPECT_LE(line.size(), base::kMaxLogRecordBytes);
  EXPECT_TRUE(line.ends_with(" bytes left out]\"]")) << line.substr(line.size() - 40);
}

}  // namespace
}  // namespace twinsift::commands
