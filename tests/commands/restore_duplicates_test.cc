#include "commands/restore_duplicates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/dedupe.h"
#include "file_tree.h"
#include "platform/testing/access_control_lists.h"
#include "platform/testing/child_process.h"

namespace twinsift::commands {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using twinsift::testing::entries;
using twinsift::testing::group_for;
using twinsift::testing::read_file;
using twinsift::testing::same_file;

// A deletion run over kept + a + b (all holding `kContent`), whose record is then restored.
class RestoreTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kContent = "shared content";

  RestoreTest() : dir_("restore") {
    for (const char* name : {"kept.txt", "a.txt", "b.txt"}) dir_.write(name, kContent);
  }

  DedupeFileGroup deduplicate() {
    const DedupeResult run = dedupe({group_for(dir_, "kept.txt", {"a.txt", "b.txt"}, kContent)});
    EXPECT_EQ(run.groups[0].linked.size(), 2u);
    return run.groups[0];
  }

  fs::path at(const std::string& name) const { return dir_.path() / name; }
  // Gives the path a file of its own with `content` (the shared data stays with the others).
  void replace_with_own_file(const std::string& name, std::string_view content) {
    fs::remove(at(name));
    dir_.write(name, content);
  }

  twinsift::testing::ScratchDir dir_;
};

TEST_F(RestoreTest, NothingToDo) {
  const RestoreResult result = restore_duplicates({});
  EXPECT_THAT(result.errors, IsEmpty());
  EXPECT_THAT(result.restored_groups, IsEmpty());
  EXPECT_THAT(result.processed_groups, IsEmpty());
}

TEST_F(RestoreTest, UntouchedKeptCopyGivesEveryLinkedPathItsOwnCopyWithItsSecurity) {
  for (const char* name : {"kept.txt", "a.txt", "b.txt"}) {
    ASSERT_TRUE(platform::testing::change_owner(dir_.at(name), 1234, 5678).ok());
  }
  ASSERT_TRUE(platform::testing::set_file_acl_text(
                  dir_.at("kept.txt"), "user::rw-,user:4321:r--,group::r--,mask::r--,other::---")
                  .ok());
  const DedupeFileGroup run = deduplicate();
  ASSERT_TRUE(same_file(at("kept.txt"), at("a.txt")));
  const std::string acl = *platform::testing::file_acl_text(dir_.at("kept.txt"));

  const RestoreResult result = restore_duplicates({run});
  EXPECT_THAT(result.errors, IsEmpty());
  ASSERT_EQ(result.restored_groups.size(), 1u);
  EXPECT_THAT(result.restored_groups[0].restored_files,
              ElementsAre(dir_.at("a.txt"), dir_.at("b.txt")));
  EXPECT_EQ(result.restored_groups[0].original, dir_.at("kept.txt"));
  EXPECT_THAT(result.processed_groups, ElementsAre(run.hash));
  for (const char* name : {"a.txt", "b.txt"}) {
    EXPECT_FALSE(same_file(at("kept.txt"), at(name))) << name;
    EXPECT_EQ(read_file(at(name)), kContent);
    const platform::FileStatus status = *platform::file_status(dir_.at(name), true);
    EXPECT_EQ(status.owner, 1234u);
    EXPECT_EQ(status.mode, platform::file_status(dir_.at("kept.txt"), true)->mode);
    EXPECT_EQ(*platform::testing::file_acl_text(dir_.at(name)), acl);
  }
  EXPECT_THAT(entries(dir_.path()), ElementsAre("a.txt", "b.txt", "kept.txt"));
}

TEST_F(RestoreTest, DeletedKeptCopyIsRecreatedFromTheFirstUntouchedPath) {
  const DedupeFileGroup run = deduplicate();
  fs::remove(at("kept.txt"));
  const RestoreResult result = restore_duplicates({run});
  EXPECT_THAT(result.errors, IsEmpty());
  ASSERT_EQ(result.restored_groups.size(), 1u);
  EXPECT_THAT(result.restored_groups[0].restored_files,
              ElementsAre(dir_.at("b.txt"), dir_.at("a.txt")));
  EXPECT_EQ(read_file(at("kept.txt")), kContent);
  EXPECT_FALSE(same_file(at("kept.txt"), at("a.txt")));
  EXPECT_FALSE(same_file(at("b.txt"), at("a.txt")));
}

TEST_F(RestoreTest, KeptCopyEditedInPlaceLeavesNothingUntouched) {
  const DedupeFileGroup run = deduplicate();
  std::ofstream(at("kept.txt"), std::ios::app) << " edited";  // the shared data changes
  const RestoreResult result = restore_duplicates({run});
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].reason, kNoUntouchedFile);
  EXPECT_EQ(result.errors[0].reason_msg, "Could not determine original/untouched file");
  EXPECT_EQ(result.errors[0].path, dir_.at("kept.txt"));
  EXPECT_EQ(result.errors[0].original, dir_.at("kept.txt"));
  EXPECT_THAT(result.restored_groups, IsEmpty());
  EXPECT_THAT(result.processed_groups, ElementsAre(run.hash));
  EXPECT_TRUE(same_file(at("kept.txt"), at("a.txt")));  // nothing was changed
}

// The user saved a new file over the kept copy after the run: it keeps the new content, and the
// linked paths get their own copies of the old data.
TEST_F(RestoreTest, KeptCopyReplacedByTheUserSurvives) {
  const DedupeFileGroup run = deduplicate();
  replace_with_own_file("kept.txt", "the user's newer text");
  const RestoreResult result = restore_duplicates({run});
  EXPECT_THAT(result.errors, IsEmpty());
  ASSERT_EQ(result.restored_groups.size(), 1u);
  EXPECT_THAT(result.restored_groups[0].restored_files,
              ElementsAre(dir_.at("b.txt"), dir_.at("a.txt")));
  EXPECT_EQ(read_file(at("kept.txt")), "the user's newer text");
  EXPECT_EQ(read_file(at("a.txt")), kContent);
  EXPECT_EQ(read_file(at("b.txt")), kContent);
  EXPECT_FALSE(same_file(at("a.txt"), at("b.txt")));
}

TEST_F(RestoreTest, LinkedPathWithAFileOfItsOwnIsKeptAndAMissingOneRecreated) {
  const DedupeFileGroup run = deduplicate();
  replace_with_own_file("a.txt", "a's own");
  fs::remove(at("b.txt"));
  const RestoreResult result = restore_duplicates({run});
  EXPECT_THAT(result.errors, IsEmpty());
  EXPECT_THAT(result.restored_groups[0].restored_files,
              ElementsAre(dir_.at("a.txt"), dir_.at("b.txt")));
  EXPECT_EQ(read_file(at("a.txt")), "a's own");
  EXPECT_EQ(read_file(at("b.txt")), kContent);
  EXPECT_THAT(entries(dir_.path()), ElementsAre("a.txt", "b.txt", "kept.txt"));
}

TEST_F(RestoreTest, FailuresOfOnePath) {
  DedupeFileGroup run = deduplicate();
  dir_.write("b..tmp-dedupe", "in the way");
  const RestoreResult blocked = restore_duplicates({run});
  ASSERT_EQ(blocked.errors.size(), 1u);
  EXPECT_EQ(blocked.errors[0].reason, kFromKeptCopyFailed);
  EXPECT_EQ(blocked.errors[0].path, dir_.at("b.txt"));
  EXPECT_EQ(blocked.errors[0].reason_msg, "File: [" + dir_.at("b.txt") + "] could not be renamed");
  EXPECT_EQ(read_file(at("b..tmp-dedupe")), "in the way");
  EXPECT_TRUE(same_file(at("kept.txt"), at("b.txt")));
  EXPECT_THAT(blocked.restored_groups[0].restored_files, ElementsAre(dir_.at("a.txt")));
  fs::remove(at("b..tmp-dedupe"));

  // Read-only data: the test is made on the source, which the linked path shares.
  ASSERT_TRUE(platform::testing::change_mode(dir_.at("kept.txt"), 0444).ok());
  const RestoreResult read_only = restore_duplicates({run});
  ASSERT_EQ(read_only.errors.size(), 2u);
  for (const FailedResult& failure : read_only.errors) {
    EXPECT_EQ(failure.reason_msg, "File: [" + dir_.at("kept.txt") + "] is readonly");
  }

  // A stored hash in another letter case never matches: nothing is untouched.
  ASSERT_TRUE(platform::testing::change_mode(dir_.at("kept.txt"), 0644).ok());
  for (char& c : run.hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const RestoreResult upper = restore_duplicates({run});
  ASSERT_EQ(upper.errors.size(), 1u);
  EXPECT_EQ(upper.errors[0].reason, kNoUntouchedFile);
  EXPECT_EQ(upper.errors[0].hash, run.hash);
}

}  // namespace
}  // namespace twinsift::commands
