// Immutable and append-only files (chattr +i, +a): no name of them can be moved, removed or
// added, whatever their permission bits say. They are refused by name, with the reason, before
// anything is moved.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/dedupe.h"
#include "commands/file_tree.h"
#include "commands/recorded_paths.h"
#include "commands/restore_duplicates.h"
#include "platform/testing/child_process.h"
#include "platform/testing/file_flags.h"

namespace twinsift::commands {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using twinsift::testing::entries;
using twinsift::testing::group_for;
using twinsift::testing::same_file;

constexpr std::string_view kContent = "bytes the file system keeps from change";

// Clears the flags it set when the test ends, so that the scratch folder can be removed.
class Flagged {
 public:
  Flagged() = default;
  Flagged(const Flagged&) = delete;
  Flagged& operator=(const Flagged&) = delete;
  ~Flagged() {
    for (const std::string& path : paths_) {
      (void)platform::testing::set_file_flags(path, false, false);
    }
  }
  // False where the file system or the user cannot set them.
  bool set(const std::string& path, bool immutable, bool append_only) {
    if (!platform::testing::set_file_flags(path, immutable, append_only).ok()) return false;
    paths_.push_back(path);
    return true;
  }

 private:
  std::vector<std::string> paths_;
};

TEST(ProtectedFiles, ADeletionRefusesThemByNameAndMovesNothing) {
  if (!platform::testing::running_as_root()) GTEST_SKIP() << "needs root to set file flags";
  struct Row {
    const char* what;
    bool on_kept;
    bool immutable;
    DedupeReason reason;
    const char* message;  // "{}" stands for the flagged path
  };
  const Row rows[] = {
      {"immutable copy", false, true, DedupeReason::kProtected,
       "File: [{}] is immutable, so it cannot be replaced"},
      {"append-only copy", false, false, DedupeReason::kProtected,
       "File: [{}] is append-only, so it cannot be replaced"},
      {"immutable kept copy", true, true, DedupeReason::kKeptCopyProtected,
       "Original file: [{}] is immutable, so no copy can be linked to it"},
      {"append-only kept copy", true, false, DedupeReason::kKeptCopyProtected,
       "Original file: [{}] is append-only, so no copy can be linked to it"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const twinsift::testing::ScratchDir dir("protected-dedupe");
    const std::string kept = dir.write("kept", kContent);
    const std::string copy = dir.write("copy", kContent);
    Flagged flags;
    const std::string& flagged = row.on_kept ? kept : copy;
    if (!flags.set(flagged, row.immutable, !row.immutable)) {
      GTEST_SKIP() << "the file system keeps no such flags";
    }
    const DedupeResult result = dedupe({group_for(dir, "kept", {"copy"}, kContent)},
                                       platform::confined_file_operations(), dir.at("journal"));
    const DedupeFileGroup& entry = result.groups[0];
    EXPECT_THAT(entry.linked, IsEmpty());
    ASSERT_EQ(entry.errors.size(), 1u);
    EXPECT_EQ(entry.errors[0].reason, reason_code(row.reason));
    std::string message = row.message;
    message.replace(message.find("{}"), 2, flagged);
    EXPECT_EQ(entry.errors[0].reason_msg, message);
    EXPECT_EQ(entry.errors[0].path, flagged);
    EXPECT_FALSE(same_file(kept, copy));
    EXPECT_THAT(entries(dir.path()), ElementsAre("copy", "journal", "kept"));
  }
}

// A linked path made immutable after the deletion cannot be given its own copy; it is named with
// the reason, left linked, and its group stays in the history.
TEST(ProtectedFiles, ARestoreRefusesThemByNameAndKeepsTheGroup) {
  if (!platform::testing::running_as_root()) GTEST_SKIP() << "needs root to set file flags";
  const twinsift::testing::ScratchDir dir("protected-restore");
  const std::string kept = dir.write("kept", kContent);
  const std::string copy = dir.write("copy", kContent);
  const DedupeResult run = dedupe({group_for(dir, "kept", {"copy"}, kContent)},
                                  platform::confined_file_operations(), dir.at("journal"));
  ASSERT_EQ(run.groups[0].linked.size(), 1u);
  Flagged flags;
  // One file under two names: the flag is on both.
  if (!flags.set(copy, true, false)) GTEST_SKIP() << "the file system keeps no such flags";

  const RestoreResult restored =
      restore_duplicates(run.groups, recorded_paths_of(run.groups),
                         platform::confined_file_operations(), dir.at("journal"));
  ASSERT_EQ(restored.errors.size(), 1u);
  EXPECT_EQ(restored.errors[0].reason, reason_code(RestoreReason::kProtected));
  EXPECT_EQ(restored.errors[0].reason_msg,
            "File: [" + kept + "] is immutable, so it cannot be restored; it was left as it is");
  EXPECT_THAT(restored.processed_groups, IsEmpty());
  EXPECT_TRUE(same_file(kept, copy));
  EXPECT_THAT(entries(dir.path()), ElementsAre("copy", "journal", "kept", "linked-paths"));
}

}  // namespace
}  // namespace twinsift::commands
