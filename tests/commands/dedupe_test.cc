#include "commands/dedupe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/backup_name.h"
#include "file_tree.h"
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

TEST(BackupName, LastExtensionReplaced) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/d/photo.jpg", "/d/photo..tmp-dedupe"}, {"/d/archive.tar.gz", "/d/archive.tar..tmp-dedupe"},
      {"/d/data", "/d/data..tmp-dedupe"},       {"/d/.profile", "/d/.profile..tmp-dedupe"},
      {"/d.x/data", "/d.x/data..tmp-dedupe"},
  };
  for (const auto& [path, backup] : cases) EXPECT_EQ(backup_name(path), backup);
  EXPECT_EQ(backup_name(R"(C:\d.x\photo.jpg)", scanner::PathStyle::kWindows),
            R"(C:\d.x\photo..tmp-dedupe)");
}

class DedupeTest : public ::testing::Test {
 protected:
  DedupeTest() : dir_("dedupe") {}
  void write(const std::string& name, std::string_view content) { dir_.write(name, content); }
  fs::path at(const std::string& name) const { return dir_.path() / name; }
  twinsift::testing::ScratchDir dir_;
};

TEST_F(DedupeTest, NothingToDo) {
  const DedupeResult none = dedupe({});
  EXPECT_EQ(none.space_saved, 0u);
  EXPECT_THAT(none.groups, IsEmpty());

  write("kept", "x");
  const DedupeResult lonely = dedupe({group_for(dir_, "kept", {}, "x")});
  ASSERT_EQ(lonely.groups.size(), 1u);
  EXPECT_THAT(lonely.groups[0].linked, IsEmpty());
  EXPECT_THAT(lonely.groups[0].errors, IsEmpty());
}

TEST_F(DedupeTest, CopiesBecomeLinksToTheKeptCopy) {
  const std::string content = "the same bytes";
  for (const char* name : {"kept.jpg", "a.jpg", "b.jpg"}) write(name, content);
  const DuplicateGroup group = group_for(dir_, "kept.jpg", {"a.jpg", "b.jpg"}, content);

  const DedupeResult result = dedupe({group});
  EXPECT_EQ(result.space_saved, 2 * content.size());
  ASSERT_EQ(result.groups.size(), 1u);
  const DedupeFileGroup& entry = result.groups[0];
  EXPECT_EQ(entry.original, group.path);
  EXPECT_EQ(entry.extension, "jpg");
  EXPECT_EQ(entry.hash, group.hash);
  EXPECT_EQ(entry.file_size, 0u);
  EXPECT_EQ(entry.space_saved, 2 * content.size());
  EXPECT_THAT(entry.errors, IsEmpty());
  ASSERT_EQ(entry.linked.size(), 2u);
  EXPECT_EQ(entry.linked[0].path, group.files[0]);
  EXPECT_EQ(entry.linked[1].path, group.files[1]);
  EXPECT_EQ(entry.linked[0].original, group.path);
  EXPECT_EQ(entry.linked[0].file_size, content.size());
  EXPECT_EQ(entry.linked[0].file_extension, "jpg");
  const auto& d0 = entry.linked[0].date;
  const auto& d1 = entry.linked[1].date;
  EXPECT_LE(std::tie(d0.year, d0.month, d0.day, d0.hour, d0.minute, d0.second, d0.nanosecond),
            std::tie(d1.year, d1.month, d1.day, d1.hour, d1.minute, d1.second, d1.nanosecond));

  EXPECT_TRUE(same_file(at("kept.jpg"), at("a.jpg")));
  EXPECT_TRUE(same_file(at("kept.jpg"), at("b.jpg")));
  EXPECT_EQ(read_file(at("a.jpg")), content);
  EXPECT_THAT(entries(dir_.path()), ElementsAre("a.jpg", "b.jpg", "kept.jpg"));  // no backups
}

TEST_F(DedupeTest, KeptCopyGoneEndsOnlyItsGroup) {
  write("a", "data");
  write("other-kept", "more");
  write("other-copy", "more");
  const DedupeResult result = dedupe({group_for(dir_, "gone", {"a"}, "data"),
                                      group_for(dir_, "other-kept", {"other-copy"}, "more")});
  ASSERT_EQ(result.groups.size(), 2u);
  ASSERT_EQ(result.groups[0].errors.size(), 1u);
  const FailedResult& failure = result.groups[0].errors[0];
  EXPECT_EQ(failure.reason, kKeptCopyUnresolved);
  EXPECT_EQ(failure.path, dir_.at("gone"));
  EXPECT_EQ(failure.original, dir_.at("gone"));
  EXPECT_EQ(failure.reason_msg,
            "Could not canonicalize path: No such file or directory (os error 2)");
  EXPECT_EQ(failure.hash, twinsift::testing::hash_hex("data"));
  EXPECT_EQ(read_file(at("a")), "data");
  EXPECT_EQ(result.groups[1].linked.size(), 1u);
  EXPECT_EQ(result.space_saved, 4u);
}

// Each copy that fails a check is left exactly as it was, and the others go on.
TEST_F(DedupeTest, ChecksThatSkipACopy) {
  const std::string content = "0123456789";
  write("kept", content);
  write("fine", content);
  write("readonly", content);
  ASSERT_TRUE(platform::testing::change_mode(dir_.at("readonly"), 0444).ok());
  write("foreign", content);
  ASSERT_TRUE(platform::testing::change_owner(dir_.at("foreign"), 1234, 1234).ok());
  write("shorter", "012345678");
  write("edited", "0123456780");  // same size, other bytes: edited after the scan
  fs::create_hard_link(at("kept"), at("linked-already"));
  write("taken", content);
  write("taken..tmp-dedupe", "someone else's file");

  const DuplicateGroup group = group_for(
      dir_, "kept",
      {"fine", "readonly", "foreign", "shorter", "missing", "edited", "linked-already", "taken"},
      content);
  const DedupeResult result = dedupe({group});
  const DedupeFileGroup& entry = result.groups[0];
  ASSERT_EQ(entry.linked.size(), 1u);
  EXPECT_EQ(entry.linked[0].path, dir_.at("fine"));
  EXPECT_EQ(entry.space_saved, content.size());

  struct Expected {
    std::string copy;
    std::uint64_t reason;
    std::string message;
  };
  const std::vector<Expected> expected = {
      {"readonly", kCopyReadOnly, "File: [" + dir_.at("readonly") + "] is readonly"},
      {"foreign", kOwnersDiffer,
       "File: [" + dir_.at("foreign") + "] is owned by a different user than the original [" +
           dir_.at("kept") + "]"},
      {"shorter", kSizesDiffer,
       "File: [" + dir_.at("shorter") + "] has different size than original file"},
      {"missing", kCopyUnresolved,
       "Could not canonicalize path: No such file or directory (os error 2)"},
      {"edited", kContentsDiffer,
       "File: [" + dir_.at("edited") + "] has different content than original file"},
      {"taken", kBackupRefused, "Could not rename file: File exists (os error 17)"},
  };
  ASSERT_EQ(entry.errors.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entry.errors[i].path, dir_.at(expected[i].copy));
    EXPECT_EQ(entry.errors[i].reason, expected[i].reason) << expected[i].copy;
    EXPECT_EQ(entry.errors[i].reason_msg, expected[i].message);
    EXPECT_EQ(entry.errors[i].hash, group.hash);
  }
  for (const char* untouched : {"readonly", "foreign", "edited", "taken"}) {
    EXPECT_FALSE(same_file(at("kept"), at(untouched))) << untouched;
  }
  EXPECT_EQ(read_file(at("edited")), "0123456780");
  EXPECT_EQ(read_file(at("taken..tmp-dedupe")), "someone else's file");
  // An existing link of the kept copy frees nothing and is neither linked again nor an error.
  EXPECT_TRUE(same_file(at("kept"), at("linked-already")));
}

TEST_F(DedupeTest, ACopyNamingTheKeptCopyItselfIsLeftAlone) {
  write("kept", "only one");
  const DedupeResult result = dedupe({group_for(dir_, "kept", {"kept", "./kept"}, "only one")});
  EXPECT_THAT(result.groups[0].linked, IsEmpty());
  EXPECT_THAT(result.groups[0].errors, IsEmpty());
  EXPECT_EQ(read_file(at("kept")), "only one");
  EXPECT_THAT(entries(dir_.path()), ElementsAre("kept"));
}

// A link cannot cross file systems: the copy is moved back from its backup name.
TEST_F(DedupeTest, FailedLinkIsRolledBack) {
  const fs::path other = fs::path("/dev/shm") / dir_.path().filename();
  std::error_code error;
  fs::create_directories(other, error);
  if (error || fs::status(other).type() != fs::file_type::directory) GTEST_SKIP() << "no /dev/shm";
  struct Cleanup {
    fs::path folder;
    ~Cleanup() { fs::remove_all(folder); }
  } cleanup{other};

  write("kept", "shared");
  std::ofstream(other / "copy") << "shared";
  DuplicateGroup group = group_for(dir_, "kept", {}, "shared");
  group.files = {(other / "copy").string()};

  const DedupeResult result = dedupe({group});
  const DedupeFileGroup& entry = result.groups[0];
  EXPECT_THAT(entry.linked, IsEmpty());
  ASSERT_EQ(entry.errors.size(), 1u);
  EXPECT_EQ(entry.errors[0].reason, kLinkFailed);
  EXPECT_EQ(entry.errors[0].reason_msg, "Invalid cross-device link (os error 18)");
  EXPECT_EQ(read_file(other / "copy"), "shared");
  EXPECT_THAT(entries(other), ElementsAre("copy"));
}

}  // namespace
}  // namespace twinsift::commands
