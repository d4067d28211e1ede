#include "commands/scan_duplicates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scratch_dir.h"

namespace twinsift::commands {
namespace {

// A folder text that names no folder fails the whole call, wherever it stands in the list, even
// when the other folders hold duplicates: the page gets the fault, not a partial scan. An empty
// text would otherwise be read as the current folder of the process, and a folder that is gone
// would be answered with no duplicates, as if it had been searched.
TEST(ScanDuplicates, RefusesUnusableFolderTextsBeforeScanning) {
  const twinsift::testing::ScratchDir dir("scan-command");
  const std::string content(1'000'000, 'd');
  dir.write("a", content);
  dir.write("b", content);
  const std::string good = dir.path().string();
  ASSERT_TRUE(scan_duplicates({good}).ok());
  ASSERT_EQ(scan_duplicates({good})->size(), 1u);

  const std::string empty =
      "Failed to scan for duplicates: invalid folder '': the folder text is "
      "empty";
  const std::string with_nul = good + std::string(1, '\0') + "x";
  struct Case {
    std::vector<std::string> dirs;
    std::string message;
  };
  const Case cases[] = {
      {{""}, empty},
      {{good + "/", ""}, empty},
      {{"", good}, empty},
      {{good, with_nul},
       "Failed to scan for duplicates: invalid folder $'" + good +
           "\\x00x': name contains a 0 byte"},
      {{good, good + "/gone/"},
       "Failed to scan for duplicates: invalid folder " + good +
           "/gone/: No such file or directory (os error 2)"},
      {{good + "/a/"},
       "Failed to scan for duplicates: invalid folder " + good +
           "/a/: Not a directory (os error 20)"},
  };
  for (const Case& c : cases) {
    const Result<std::vector<DuplicateGroup>> answer = scan_duplicates(c.dirs);
    ASSERT_FALSE(answer.ok()) << c.dirs.size() << " folders, first " << c.dirs.front();
    EXPECT_EQ(answer.error().message, c.message);
  }
}

}  // namespace
}  // namespace twinsift::commands
