#include "commands/scan_gaps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/scan_duplicates.h"
#include "platform/testing/child_process.h"
#include "scratch_dir.h"

namespace twinsift::commands {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

constexpr const char* kTreeVariable = "TWINSIFT_SCAN_GAPS_TREE";
// Names long enough that a few levels of them make a path longer than the system accepts.
const std::string kLongName(200, 'n');
constexpr int kDeepLevels = 25;

// No permission stops root, so the scan runs in a child process, as nobody when the test runs as
// root; the child finds the tree in kTreeVariable.
void scan_in_child(const std::string& tree, const std::string& child_test) {
  const Result<int> status = platform::testing::run_this_program(
      {"--gtest_filter=" + child_test}, {std::string(kTreeVariable) + "=" + tree});
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(*status, 0) << child_test << " failed";
}

// The child's tree, once it runs as the user the test means; nothing in the parent's run.
const char* child_tree() {
  const char* tree = std::getenv(kTreeVariable);
  if (tree == nullptr) return nullptr;
  if (platform::testing::running_as_root()) {
    const Result<void> became = platform::testing::become_user(65534, 65534);
    EXPECT_TRUE(became.ok()) << became.error().message;
    if (!became.ok()) return nullptr;
  }
  return tree;
}

// Gives a folder its permissions back, so that the scratch folder can go, whatever the test did.
struct ModeBack {
  fs::path folder;
  ~ModeBack() {
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, ignored);
  }
};

// A folder the user may not open, one the user may list but not enter, a name that is not
// UTF-8 and a folder too deep for the system to open: each is one gap, of its own kind, with
// the system's reason; the duplicates beside them are found all the same. The next scan, of a
// folder it reads whole, has none.
TEST(ScanGaps, NameEveryEntryTheScanCouldNotReadUntilTheNextScan) {
  if (std::getenv(kTreeVariable) != nullptr) GTEST_SKIP() << "parent role only";
  const twinsift::testing::ScratchDir dir("scan-gaps");
  const fs::path tree = dir.path() / "tree";
  fs::create_directories(tree / "whole");
  fs::create_directories(tree / "closed");
  fs::create_directories(tree / "listed-only");
  fs::create_directories(tree / "deep");
  const std::string content(1'000'000, 'g');
  dir.write("tree/whole/a.bin", content);
  dir.write("tree/whole/b.bin", content);
  dir.write("tree/closed/c.bin", content);
  dir.write("tree/listed-only/d.bin", content);
  dir.write("tree/bad\xFF.bin", content);
  ASSERT_TRUE(
      platform::testing::make_nested_directories((tree / "deep").string(), kLongName, kDeepLevels)
          .ok());
  const ModeBack closed_back{tree / "closed"};
  const ModeBack listed_back{tree / "listed-only"};
  fs::permissions(tree / "closed", fs::perms::none);
  fs::permissions(tree / "listed-only",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  scan_in_child(tree.string(), "ScanGapsChild.NameEveryEntry");
}

TEST(ScanGapsChild, NameEveryEntry) {
  const char* tree_text = child_tree();
  if (tree_text == nullptr) GTEST_SKIP() << "runs only as the child of the test above";
  const std::string tree = tree_text;

  const Result<std::vector<DuplicateGroup>> groups = scan_duplicates({tree});
  ASSERT_TRUE(groups.ok()) << groups.error().message;
  ASSERT_THAT(*groups, SizeIs(1));
  EXPECT_EQ((*groups)[0].path, tree + "/whole/a.bin");

  const ScanGaps gaps = scan_gaps();
  EXPECT_EQ(gaps.count, 4u);
  ASSERT_THAT(gaps.entries, SizeIs(4));
  // In the order of their paths; a name's invalid byte is written as the log writes it.
  const std::string denied = "Permission denied (os error 13)";
  EXPECT_EQ(gaps.entries[0], (ScanGap{tree + "/bad\\xff.bin", "name", ""}));
  EXPECT_EQ(gaps.entries[1], (ScanGap{tree + "/closed", "folder", denied}));
  const ScanGap& deep = gaps.entries[2];
  EXPECT_EQ(deep.kind, "too-long");
  EXPECT_EQ(deep.message, "File name too long (os error 36)");
  EXPECT_THAT(deep.path, StartsWith(tree + "/deep/" + kLongName + "/" + kLongName + "/"));
  EXPECT_GE(deep.path.size(), 4096u);
  EXPECT_EQ(gaps.entries[3], (ScanGap{tree + "/listed-only/d.bin", "file", denied}));

  const Result<std::vector<DuplicateGroup>> again = scan_duplicates({tree + "/whole"});
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_THAT(*again, SizeIs(1));
  const ScanGaps none = scan_gaps();
  EXPECT_EQ(none.count, 0u);
  EXPECT_THAT(none.entries, IsEmpty());
}

// Thousands of unreadable entries (a drive full of foreign names) are all counted, but only the
// first few hundred by path are sent, so the page's list stays small whatever the drive holds.
TEST(ScanGaps, CountsEveryGapAndSendsTheFirstByPath) {
  const twinsift::testing::ScratchDir dir("scan-gaps-many");
  constexpr std::size_t kNames = 2 * kMostScanGapsSent + 123;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < kNames; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%05zu", i);
    dir.write(std::string(number) + "\xFE", "");
    expected.push_back(dir.path().string() + "/" + number + "\\xfe");
  }
  expected.resize(kMostScanGapsSent);

  const Result<std::vector<DuplicateGroup>> groups = scan_duplicates({dir.path().string()});
  ASSERT_TRUE(groups.ok()) << groups.error().message;

  const ScanGaps gaps = scan_gaps();
  EXPECT_EQ(gaps.count, kNames);
  std::vector<std::string> sent;
  for (const ScanGap& gap : gaps.entries) {
    EXPECT_EQ(gap.kind, "name");
    sent.push_back(gap.path);
  }
  EXPECT_EQ(sent, expected);
}

// The gaps belong to the scan that started last: one that ends after a later one started does
// not put its own back, and a scan that has started and not ended has none to show yet.
TEST(ScanGaps, BelongToTheScanStartedLast) {
  const ScanGaps first{1, {ScanGap{"/first", "file", "gone"}}};
  const ScanGaps second{2, {ScanGap{"/second", "folder", "no"}, ScanGap{"/x", "name", ""}}};

  const std::uint64_t older = scan_started();
  const std::uint64_t newer = scan_started();
  EXPECT_EQ(scan_gaps().count, 0u);
  scan_finished(older, first);
  EXPECT_EQ(scan_gaps().count, 0u);
  scan_finished(newer, second);
  EXPECT_THAT(scan_gaps().entries,
              ElementsAre(Field(&ScanGap::path, "/second"), Field(&ScanGap::path, "/x")));
  EXPECT_EQ(scan_gaps().count, 2u);

  scan_started();
  EXPECT_EQ(scan_gaps().count, 0u);
  EXPECT_THAT(scan_gaps().entries, IsEmpty());
}

// Only what leaves an entry out is a gap: a cache entry that could not be used, an ignore file
// that could not be read or a folder the settings skip cost nothing the scan meant to read. Every
// warning still reaches the log.
TEST(ScanGaps, OnlyEntriesLeftOutAreGaps) {
  using scanner::WarningKind;
  const struct {
    WarningKind kind;
    std::string_view code;
  } cases[] = {
      {WarningKind::kFolderUnread, "folder"}, {WarningKind::kFileUnread, "file"},
      {WarningKind::kNameNotUtf8, "name"},    {WarningKind::kPathTooLong, "too-long"},
      {WarningKind::kLinkUnread, "link"},     {WarningKind::kIgnoreRules, ""},
      {WarningKind::kCacheEntry, ""},         {WarningKind::kNotWalked, ""},
  };
  GapCollector collector;
  std::vector<ScanGap> expected;
  for (const auto& c : cases) {
    const std::string path = "/p/" + std::to_string(static_cast<int>(c.kind)) + "\n";
    collector.warning({c.kind, path, "why\x01", "message"});
    EXPECT_EQ(scan_gap_kind(c.kind), c.code);
    EXPECT_EQ(scanner::leaves_entry_out(c.kind), !c.code.empty());
    if (!c.code.empty()) {
      expected.push_back(ScanGap{"/p/" + std::to_string(static_cast<int>(c.kind)) + "\\n",
                                 std::string(c.code), "why\\x01"});
    }
  }
  const ScanGaps gaps = collector.gaps();
  EXPECT_EQ(gaps.count, expected.size());
  EXPECT_EQ(gaps.entries, expected);
}

}  // namespace
}  // namespace twinsift::commands
