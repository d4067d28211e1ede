/*
 * Exercises the deduplication command. backup_name and BackupNames pick the temporary name a copy
 * is moved to. dedupe turns each group's copies into hard links to the kept copy, or records a
 * FailedResult with a reason code for each copy it leaves. restore_duplicates splits the links
 * apart again, and independent_runs with ClaimTable decide which groups must wait for one another
 * because they touch the same files. Each check reads both the returned DedupeResult and what is
 * left on disk through same_file, read_file and entries, including that no backup name remains.
 */
#include "commands/dedupe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "another_user.h"
#include "base/utf8.h"
#include "captured_log.h"
#include "commands/backup_name.h"
#include "commands/file_claims.h"
#include "commands/file_tree.h"
#include "commands/pending_runs.h"
#include "commands/restore_duplicates.h"
#include "platform/testing/access_control_lists.h"
#include "platform/testing/child_process.h"

#include <cstdlib>
#include <set>
#include <thread>

namespace twinsift::commands {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using twinsift::testing::entries;
using twinsift::testing::group_for;
using twinsift::testing::read_file;
using twinsift::testing::same_file;

// The last dot of the final component starts the replaced extension. A name with no such dot, or
// with only a leading one as in .profile, keeps its whole text, and a dot in a folder name is
// never taken, so photo.jpg becomes photo..tmp-dedupe.
TEST(BackupName, LastExtensionReplaced) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/d/photo.jpg", "/d/photo..tmp-dedupe"}, {"/d/archive.tar.gz", "/d/archive.tar..tmp-dedupe"},
      {"/d/data", "/d/data..tmp-dedupe"},       {"/d/.profile", "/d/.profile..tmp-dedupe"},
      {"/d.x/data", "/d.x/data..tmp-dedupe"},
  };
  for (const auto& [path, backup] : cases) EXPECT_EQ(backup_name(path), backup);
  // With the Windows path style the backslash separates components, so the dot in d.x is left and
  // only .jpg goes.
  EXPECT_EQ(backup_name(R"(C:\d.x\photo.jpg)", scanner::PathStyle::kWindows),
            R"(C:\d.x\photo..tmp-dedupe)");
}

// Long names keep the longest start of their stem that fits a folder entry, cut between
// characters, and a mark of the whole name that keeps two such names apart.
TEST(BackupName, FitsAFolderEntryAndStaysUnique) {
  // Two UTF-8 bytes per character, so a cut at an odd byte count would split one and fail the
  // validity check below.
  const std::string e_acute = "\xC3\xA9";
  std::string accented;
  while (accented.size() < 250) accented += e_acute;
  const struct {
    const char* what;
    std::string name;
  } cases[] = {
      {"243-byte stem: as it is", std::string(243, 'a') + ".jpg"},
      {"244-byte stem", std::string(244, 'a') + ".jpg"},
      {"250-byte stem", std::string(250, 'a') + ".jpg"},
      {"255 bytes without a dot", std::string(255, 'a')},
      {"two-byte characters", accented + ".jpg"},
  };
  // Collects every backup over all cases and alternatives; a failed insert means two inputs or two
  // alternatives gave the same name.
  std::set<std::string> backups;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Alternatives 0, 1 and 12 of the same file must each give a different name, and each must
    // still fit the length limit.
    for (std::uint32_t alternative : {0u, 1u, 12u}) {
      const std::string backup =
          backup_name("/d/" + c.name, scanner::kNativePathStyle, alternative);
      // Drops the three bytes of "/d/" so that only the folder entry is measured.
      const std::string name = backup.substr(3);
      EXPECT_LE(name.size(), kMaxBackupNameBytes);
      EXPECT_TRUE(name.ends_with("..tmp-dedupe"));
      EXPECT_TRUE(base::is_valid_utf8(name)) << name;
      EXPECT_TRUE(backups.insert(backup).second) << backup;
    }
  }
  // 243 stem bytes plus the 12 of "..tmp-dedupe" make 255, and that name is expected as it is,
  // with no cut and no mark.
  EXPECT_EQ(backup_name("/d/" + std::string(243, 'a') + ".jpg"),
            "/d/" + std::string(243, 'a') + "..tmp-dedupe");
  // Two long names that differ only past the cut get different backups.
  EXPECT_NE(backup_name("/d/" + std::string(250, 'a') + "1.jpg"),
            backup_name("/d/" + std::string(250, 'a') + "2.jpg"));
}

// Within one call, every file gets a backup name of its own.
TEST(BackupName, OneCallGivesEachNameOnce) {
  // take remembers every name it has given in this object; on a clash it adds "~N" to the stem.
  BackupNames names;
  EXPECT_EQ(names.take("/d/photo.jpg"), "/d/photo..tmp-dedupe");
  // photo.jpeg would also map to photo..tmp-dedupe, which is taken, so its stem gets ~1.
  EXPECT_EQ(names.take("/d/photo.jpeg"), "/d/photo~1..tmp-dedupe");
  // Its plain backup photo~1..tmp-dedupe is the one just given, so a further ~1 is added to the
  // stem photo~1.
  EXPECT_EQ(names.take("/d/photo~1.png"), "/d/photo~1~1..tmp-dedupe");
  // For the stem photo, both the plain name and ~1 are taken, so the count goes on to ~2.
  EXPECT_EQ(names.take("/d/photo"), "/d/photo~2..tmp-dedupe");
  // In another folder the same stem clashes with nothing.
  EXPECT_EQ(names.take("/e/photo"), "/e/photo..tmp-dedupe");
}

// at returns an fs::path for checks on disk, while dir_.at gives the string form that results and
// messages carry.
class DedupeTest : public ::testing::Test {
 protected:
  DedupeTest() : dir_("dedupe") {}
  void write(const std::string& name, std::string_view content) { dir_.write(name, content); }
  fs::path at(const std::string& name) const { return dir_.path() / name; }
  twinsift::testing::ScratchDir dir_;
};

// Names whose stem is too long for a backup name of the standard form are deduplicated and
// restored like any other.
TEST_F(DedupeTest, LongNamesAreDeduplicatedAndRestored) {
  // 244 is one byte past the longest stem whose backup name is kept as it is; 250 is well past it.
  for (const std::size_t stem : {244u, 250u}) {
    SCOPED_TRACE(stem);
    const std::string content = "long names, same bytes " + std::to_string(stem);
    const std::string kept = std::string(stem, 'k') + ".jpg";
    const std::string copy = std::string(stem, 'c') + ".jpg";
    write(kept, content);
    write(copy, content);
    const DedupeResult run = dedupe({group_for(dir_, kept, {copy}, content)});
    ASSERT_EQ(run.groups.size(), 1u);
    EXPECT_THAT(run.groups[0].errors, IsEmpty());
    ASSERT_EQ(run.groups[0].linked.size(), 1u);
    EXPECT_TRUE(same_file(at(kept), at(copy)));
    run_recorded(run.run_id);

    const RestoreResult restored = restore_duplicates(run.groups, recorded_paths_of(run.groups));
    EXPECT_THAT(restored.errors, IsEmpty());
    ASSERT_EQ(restored.restored_groups.size(), 1u);
    EXPECT_EQ(restored.restored_groups[0].restored_files,
              std::vector<std::string>{at(copy).string()});
    EXPECT_FALSE(same_file(at(kept), at(copy)));
    EXPECT_EQ(read_file(at(copy)), content);
    // Both rounds share the scratch folder: after the 244 round it holds 2 files, and the 250
    // round adds 2 more, making 4. A leftover backup name would raise the count.
    EXPECT_EQ(entries(dir_.path()).size(), 2u * (stem == 244u ? 1u : 2u));
  }
}

TEST_F(DedupeTest, NothingToDo) {
  // An empty list frees nothing and reports no groups.
  const DedupeResult none = dedupe({});
  EXPECT_EQ(none.space_saved, 0u);
  EXPECT_THAT(none.groups, IsEmpty());

  write("kept", "x");
  // A group with no copies still gets its entry, with nothing linked and no error.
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
  // Two copies of 14 bytes, so 28 bytes.
  EXPECT_EQ(result.space_saved, 2 * content.size());
  ASSERT_EQ(result.groups.size(), 1u);
  const DedupeFileGroup& entry = result.groups[0];
  EXPECT_EQ(entry.original, group.path);
  EXPECT_EQ(entry.extension, "jpg");
  EXPECT_EQ(entry.hash, group.hash);
  // The group's own file_size is expected as 0, while each linked record carries the copy's
  // length.
  EXPECT_EQ(entry.file_size, 0u);
  EXPECT_EQ(entry.space_saved, 2 * content.size());
  EXPECT_THAT(entry.errors, IsEmpty());
  ASSERT_EQ(entry.linked.size(), 2u);
  EXPECT_EQ(entry.linked[0].path, group.files[0]);
  EXPECT_EQ(entry.linked[1].path, group.files[1]);
  EXPECT_EQ(entry.linked[0].original, group.path);
  EXPECT_EQ(entry.linked[0].file_size, content.size());
  EXPECT_EQ(entry.linked[0].file_extension, "jpg");
  // Links are recorded in copy order, so the second record's date must not be earlier than the
  // first's.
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
  // The first group's kept copy does not exist; the second group must still be processed.
  const DedupeResult result = dedupe({group_for(dir_, "gone", {"a"}, "data"),
                                      group_for(dir_, "other-kept", {"other-copy"}, "more")});
  ASSERT_EQ(result.groups.size(), 2u);
  ASSERT_EQ(result.groups[0].errors.size(), 1u);
  const FailedResult& failure = result.groups[0].errors[0];
  // The failure names the kept path both as path and as original and carries the group's hash, and
  // no separate error is listed for its copy.
  EXPECT_EQ(failure.reason, reason_code(DedupeReason::kKeptCopyUnresolved));
  EXPECT_EQ(failure.path, dir_.at("gone"));
  EXPECT_EQ(failure.original, dir_.at("gone"));
  EXPECT_EQ(failure.reason_msg,
            "Could not canonicalize path: No such file or directory (os error 2)");
  EXPECT_EQ(failure.hash, twinsift::testing::hash_hex("data"));
  // The copy of the failed group is left with its bytes.
  EXPECT_EQ(read_file(at("a")), "data");
  EXPECT_EQ(result.groups[1].linked.size(), 1u);
  // Only the second group's 4-byte copy counts.
  EXPECT_EQ(result.space_saved, 4u);
}

// Each copy that fails a check is left exactly as it was, and the others go on.
TEST_F(DedupeTest, ChecksThatSkipACopy) {
  const std::string content = "0123456789";
  write("kept", content);
  write("fine", content);
  write("readonly", content);
  // Mode 0444 makes the copy read-only.
  ASSERT_TRUE(platform::testing::change_mode(dir_.at("readonly"), 0444).ok());
  write("foreign", content);
  // Owner and group 1234 give the copy another owner than the kept copy's.
  ASSERT_TRUE(platform::testing::change_owner(dir_.at("foreign"), 1234, 1234).ok());
  // One byte short of the kept copy, which is reported as a size difference.
  write("shorter", "012345678");
  write("edited", "0123456780");  // same size, other bytes: edited after the scan
  // A second name of the kept copy itself.
  fs::create_hard_link(at("kept"), at("linked-already"));

  const DuplicateGroup group = group_for(
      dir_, "kept",
      {"fine", "readonly", "foreign", "shorter", "missing", "edited", "linked-already"}, content);
  const DedupeResult result = dedupe({group});
  const DedupeFileGroup& entry = result.groups[0];
  ASSERT_EQ(entry.linked.size(), 1u);
  EXPECT_EQ(entry.linked[0].path, dir_.at("fine"));
  // Only fine is linked, so 10 bytes.
  EXPECT_EQ(entry.space_saved, content.size());

  struct Expected {
    std::string copy;
    std::uint64_t reason;
    std::string message;
  };
  // Errors are expected in the order the copies were listed, and linked-already produces none.
  const std::vector<Expected> expected = {
      {"readonly", reason_code(DedupeReason::kCopyReadOnly),
       "File: [" + dir_.at("readonly") + "] is readonly"},
      {"foreign", reason_code(DedupeReason::kOwnersDiffer),
       "File: [" + dir_.at("foreign") + "] is owned by a different user than the original [" +
           dir_.at("kept") + "]"},
      {"shorter", reason_code(DedupeReason::kSizesDiffer),
       "File: [" + dir_.at("shorter") + "] has different size than original file"},
      {"missing", reason_code(DedupeReason::kCopyUnresolved),
       "Could not canonicalize path: No such file or directory (os error 2)"},
      {"edited", reason_code(DedupeReason::kContentsDiffer),
       "File: [" + dir_.at("edited") + "] has different content than original file"},
  };
  ASSERT_EQ(entry.errors.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entry.errors[i].path, dir_.at(expected[i].copy));
    EXPECT_EQ(entry.errors[i].reason, expected[i].reason) << expected[i].copy;
    EXPECT_EQ(entry.errors[i].reason_msg, expected[i].message);
    EXPECT_EQ(entry.errors[i].hash, group.hash);
  }
  for (const char* untouched : {"readonly", "foreign", "edited"}) {
    EXPECT_FALSE(same_file(at("kept"), at(untouched))) << untouched;
  }
  EXPECT_EQ(read_file(at("edited")), "0123456780");
  // An existing link of the kept copy frees nothing and is neither linked again nor an error.
  EXPECT_TRUE(same_file(at("kept"), at("linked-already")));
}

// The log tells each failure at info level, with the copy's path and the reason, not only in
// the debug dump of the whole result.
TEST_F(DedupeTest, EachFailureIsLoggedWithItsPathAndReason) {
  write("kept", "same");
  write("readonly", "same");
  ASSERT_TRUE(platform::testing::change_mode(dir_.at("readonly"), 0444).ok());
  write("fine", "same");
  // Captures what the log writes while it lives, one target|level|message line per entry.
  const twinsift::testing::CapturedLog log;
  const DedupeResult result =
      dedupe({group_for(dir_, "kept", {"readonly", "missing", "fine"}, "same")});
  ASSERT_EQ(result.groups[0].errors.size(), 2u);
  // Only the two failures appear, in the order of the copies, and fine is linked without a line.
  // The number in brackets is each error's reason code.
  EXPECT_EQ(log.text(),
            "app::commands::dedupe|info|not replaced: \"" + dir_.at("readonly") +
                "\" (reason 9): File: [" + dir_.at("readonly") +
                "] is readonly\n"
                "app::commands::dedupe|info|not replaced: \"" +
                dir_.at("missing") +
                "\" (reason 3): Could not canonicalize path: No such file or directory (os error "
                "2)\n");
}

TEST_F(DedupeTest, ACopyNamingTheKeptCopyItselfIsLeftAlone) {
  write("kept", "only one");
  // Both the plain form and the ./ form resolve to the kept copy, so neither is linked to itself
  // or moved aside.
  const DedupeResult result = dedupe({group_for(dir_, "kept", {"kept", "./kept"}, "only one")});
  EXPECT_THAT(result.groups[0].linked, IsEmpty());
  EXPECT_THAT(result.groups[0].errors, IsEmpty());
  EXPECT_EQ(read_file(at("kept")), "only one");
  EXPECT_THAT(entries(dir_.path()), ElementsAre("kept"));
}

// The bytes freed are those the copy really occupied: a sparse file's holes take no space, and a
// copy that keeps another name frees nothing at all. Each record still gives the file's length.
TEST_F(DedupeTest, SpaceSavedIsWhatTheCopiesReallyOccupied) {
  // 64 MiB, far more than the 8192 bytes of data written below.
  constexpr std::uint64_t kLength = 64ull << 20;
  for (const char* name :
       {"kept.img", "empty.img", "empty-copy.img", "data.img", "named-twice.img"}) {
    // An empty file stretched by resize_file, so its whole length is a hole wherever the file
    // system keeps holes.
    std::ofstream(at(name)).close();
    fs::resize_file(at(name), kLength);
  }
  // The same bytes at the same place in the middle of each: data, but mostly holes.
  for (const char* name : {"kept.img", "data.img", "named-twice.img"}) {
    std::fstream file(at(name), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(kLength / 2));
    // 8192 bytes at 32 MiB, the only data these three files hold.
    file << std::string(8192, 'x');
  }
  // named-twice.img keeps a second name, so linking it frees none of its blocks.
  fs::create_hard_link(at("named-twice.img"), at("other-name.img"));
  // The bytes data.img really occupies; this is the amount its link is expected to free.
  const std::uint64_t data_blocks = platform::file_status(dir_.at("data.img"), false)->allocated;
  if (platform::file_status(dir_.at("empty.img"), false)->allocated != 0 ||
      data_blocks >= kLength) {
    GTEST_SKIP() << "the test folder's file system keeps no holes";
  }

  // The copies are set directly on each group's files.
  DuplicateGroup holes = group_for(dir_, "kept.img", {}, "");
  holes.files = {dir_.at("data.img"), dir_.at("named-twice.img")};
  DuplicateGroup empty = group_for(dir_, "empty.img", {}, "");
  empty.files = {dir_.at("empty-copy.img")};

  const DedupeResult result = dedupe({holes, empty});
  ASSERT_EQ(result.groups[0].linked.size(), 2u);
  ASSERT_EQ(result.groups[1].linked.size(), 1u);
  EXPECT_EQ(result.groups[0].space_saved, data_blocks);  // named-twice.img freed nothing
  EXPECT_EQ(result.groups[1].space_saved, 0u);
  EXPECT_EQ(result.space_saved, data_blocks);
  for (const DedupeFileGroup& group : result.groups) {
    for (const DeleteResult& linked : group.linked) EXPECT_EQ(linked.file_size, kLength);
  }
  EXPECT_TRUE(same_file(at("kept.img"), at("named-twice.img")));
  // other-name.img stays a file of its own, still with the full length.
  EXPECT_EQ(fs::file_size(at("other-name.img")), kLength);
  EXPECT_FALSE(same_file(at("kept.img"), at("other-name.img")));
}

// Linking makes two paths one file with one set of permissions: a copy whose group, permission
// bits or access list differ from the kept copy's is left as it is, or someone would gain or lose
// access to it.
struct PermissionCase {
  const char* what;
  // Called after both files are set to mode 0644, to give them the one difference the case is
  // about.
  std::function<void(const std::string& kept, const std::string& copy)> prepare;
  // Whether the copy is expected to be linked, or refused with a permissions error.
  bool linked;
};

void expect_permission_cases(const twinsift::testing::ScratchDir& dir,
                             const std::vector<PermissionCase>& cases,
                             const std::optional<std::string>& journal_folder) {
  const std::string content = "shared bytes";
  for (const PermissionCase& c : cases) {
    // The case's index, taken from its position in the vector, names a folder of its own so that
    // cases never share files.
    const std::string folder = std::string("case-") + std::to_string(&c - cases.data());
    fs::create_directory(dir.path() / folder);
    const std::string kept = dir.write(folder + "/kept", content);
    const std::string copy = dir.write(folder + "/copy", content);
    // Both files start at 0644, so only what prepare changes sets them apart.
    ASSERT_TRUE(platform::testing::change_mode(kept, 0644).ok());
    ASSERT_TRUE(platform::testing::change_mode(copy, 0644).ok());
    c.prepare(kept, copy);
    // Each caller chooses the journal folder: the default one in this process, and one inside the
    // scratch folder in the child process.
    const DedupeResult result =
        dedupe({group_for(dir, folder + "/kept", {folder + "/copy"}, content)},
               platform::native_file_operations(), journal_folder);
    const DedupeFileGroup& entry = result.groups[0];
    if (c.linked) {
      EXPECT_THAT(entry.errors, IsEmpty()) << c.what;
      EXPECT_TRUE(same_file(kept, copy)) << c.what;
      continue;
    }
    ASSERT_EQ(entry.errors.size(), 1u) << c.what;
    EXPECT_EQ(entry.errors[0].reason, reason_code(DedupeReason::kPermissionsDiffer)) << c.what;
    EXPECT_EQ(entry.errors[0].reason_msg,
              "File: [" + copy + "] has different permissions than original file")
        << c.what;
    EXPECT_FALSE(same_file(kept, copy)) << c.what;
  }
}

std::function<void(const std::string&, const std::string&)> modes(std::uint32_t kept,
                                                                  std::uint32_t copy) {
  // Captures the two modes by value, so the returned function outlives this call.
  return [=](const std::string& kept_path, const std::string& copy_path) {
    ASSERT_TRUE(platform::testing::change_mode(kept_path, kept).ok());
    ASSERT_TRUE(platform::testing::change_mode(copy_path, copy).ok());
  };
}

// Only mode changes, which the owner of the files can make without root.
std::vector<PermissionCase> permission_cases_of_any_user() {
  return {
      {"same permissions", modes(0640, 0640), true},
      {"private copy, shared kept copy", modes(0664, 0600), false},
      {"shared copy, private kept copy", modes(0600, 0664), false},
      {"copy executable", modes(0644, 0755), false},
  };
}

TEST_F(DedupeTest, PermissionsMustMatch) {
  std::vector<PermissionCase> cases = permission_cases_of_any_user();
  if (platform::testing::running_as_root()) {
    // Only root may give the copy another group; the copy's current owner is passed back
    // unchanged.
    cases.push_back({"another group",
                     [](const std::string&, const std::string& copy) {
                       ASSERT_TRUE(platform::testing::change_owner(
                                       copy, platform::file_status(copy, true)->owner, 4321)
                                       .ok());
                     },
                     false});
  }
  // Besides the owner, group and other entries of mode 0644, this list gives read access to user
  // 4321.
  const std::string with_user = "user::rw-,user:4321:r--,group::r--,mask::r--,other::r--";
  cases.push_back({"access list on the copy only",
                   [&](const std::string&, const std::string& copy) {
                     ASSERT_TRUE(platform::testing::set_file_acl_text(copy, with_user).ok());
                   },
                   false});
  cases.push_back({"the same access list on both",
                   [&](const std::string& kept, const std::string& copy) {
                     ASSERT_TRUE(platform::testing::set_file_acl_text(kept, with_user).ok());
                     ASSERT_TRUE(platform::testing::set_file_acl_text(copy, with_user).ok());
                   },
                   true});
  // Both files get an access list, but the lists name different users, 4321 and 4322.
  cases.push_back({"access lists for different users",
                   [&](const std::string& kept, const std::string& copy) {
                     ASSERT_TRUE(platform::testing::set_file_acl_text(kept, with_user).ok());
                     ASSERT_TRUE(platform::testing::set_file_acl_text(
                                     copy,
                                     "user::rw-,user:4322:r--,group::r--,mask::r--,"
                                     "other::r--")
                                     .ok());
                   },
                   false});
  expect_permission_cases(dir_, cases, default_journal_folder());
}

TEST(DedupeAsAnotherUser, PermissionsMustMatch) {
  // Switching users needs root; the child test does the actual work.
  if (!platform::testing::running_as_root()) GTEST_SKIP() << "needs root to switch users";
  const twinsift::testing::ScratchDir dir("dedupe-unprivileged");
  // Runs DedupeChild.PermissionsMustMatch in a child process as another user, and the child finds
  // the scratch folder through TWINSIFT_DEDUPE_CHILD.
  twinsift::testing::run_as_another_user(dir, "DedupeChild.PermissionsMustMatch",
                                         "TWINSIFT_DEDUPE_CHILD");
}

TEST(DedupeChild, PermissionsMustMatch) {
  const char* folder = twinsift::testing::another_user_folder("TWINSIFT_DEDUPE_CHILD");
  // When run directly, with no folder handed down, it has nothing to do.
  if (folder == nullptr) GTEST_SKIP() << "runs only as the child of the test above";
  const twinsift::testing::ScratchDir dir("dedupe-unprivileged", folder);
  // Without root only the mode cases apply, and the journal goes to a folder inside the scratch
  // folder.
  expect_permission_cases(dir, permission_cases_of_any_user(), dir.at("journal"));
}

// A path is used exactly as it was sent: one holding a NUL character would, at the system's
// calls, name the file before the NUL; it is refused and that file is left alone. So is a text
// that is not valid UTF-8, which cannot have come from the page unchanged.
TEST_F(DedupeTest, PathWithANulCharacterIsRefused) {
  const std::string content = "twins";
  write("kept", content);
  write("copy", content);
  DuplicateGroup group = group_for(dir_, "kept", {}, content);
  // The explicit length 1 is needed because the literal "\0" alone would make an empty
  // std::string. The text before the NUL names the real copy.
  const std::string cut_copy = dir_.at("copy") + std::string("\0", 1) + "tail";
  group.files = {cut_copy};
  DuplicateGroup cut_kept = group_for(dir_, "copy", {}, content);
  // Here the kept path carries the NUL, while the copy's path is valid.
  cut_kept.path = dir_.at("kept") + std::string("\0", 1) + "tail";
  cut_kept.files = {dir_.at("copy")};

  DuplicateGroup not_utf8 = group_for(dir_, "kept", {}, content);
  // A lone 0xff byte never appears in valid UTF-8.
  not_utf8.files = {dir_.at("copy") + "\xff"};

  const DedupeResult result = dedupe({group, cut_kept, not_utf8});
  ASSERT_EQ(result.groups[2].errors.size(), 1u);
  EXPECT_EQ(result.groups[2].errors[0].reason, reason_code(DedupeReason::kCopyUnresolved));
  EXPECT_EQ(result.groups[2].errors[0].reason_msg,
            "Could not canonicalize path: the path is not valid UTF-8");
  ASSERT_EQ(result.groups[0].errors.size(), 1u);
  EXPECT_EQ(result.groups[0].errors[0].reason, reason_code(DedupeReason::kCopyUnresolved));
  // The error keeps the path as it was sent, with the NUL and the tail.
  EXPECT_EQ(result.groups[0].errors[0].path, cut_copy);
  EXPECT_EQ(result.groups[0].errors[0].reason_msg,
            "Could not canonicalize path: the path contains a NUL character");
  ASSERT_EQ(result.groups[1].errors.size(), 1u);
  EXPECT_EQ(result.groups[1].errors[0].reason, reason_code(DedupeReason::kKeptCopyUnresolved));
  EXPECT_EQ(result.groups[1].errors[0].path, cut_kept.path);
  // None of the three groups linked anything, so the two files stay apart.
  EXPECT_FALSE(same_file(at("kept"), at("copy")));
  EXPECT_EQ(result.space_saved, 0u);
}

// Groups that share a file run one after another in input order: the second group finds the
// first one's link and leaves it, where side by side both could move the same copy aside.
TEST_F(DedupeTest, GroupsSharingAFileRunInInputOrder) {
  const std::string content = "one content";
  for (const char* name : {"kept", "a", "b"}) write(name, content);
  const DuplicateGroup first = group_for(dir_, "kept", {"a", "b"}, content);
  // The same copies in the other order; the input then repeats the first group once more.
  const DuplicateGroup again = group_for(dir_, "kept", {"b", "a"}, content);
  // Twenty rounds give an ordering that depended on timing many chances to show.
  for (int round = 0; round < 20; ++round) {
    for (const char* name : {"a", "b"}) {
      fs::remove(at(name));  // a new file, not the last round's link
      write(name, content);
    }
    // Only the first group does work; the later two find the links already in place and neither
    // link again nor report errors.
    const DedupeResult result = dedupe({first, again, first});
    EXPECT_EQ(result.groups[0].linked.size(), 2u);
    EXPECT_THAT(result.groups[0].errors, IsEmpty());
    for (int g : {1, 2}) {
      EXPECT_THAT(result.groups[g].linked, IsEmpty());
      EXPECT_THAT(result.groups[g].errors, IsEmpty());
    }
  }
}

TEST(FileClaims, RunsKeepGroupsThatShareAnythingTogetherInInputOrder) {
  const twinsift::testing::ScratchDir dir("claims");
  const std::string a = dir.write("a.jpg", "a");
  const std::string a_png = dir.write("a.png", "a");  // the same backup name as a.jpg
  const std::string b = dir.write("b", "b");
  const std::string c = dir.write("c", "c");
  // c-link is a second name of c's file.
  fs::create_hard_link(c, dir.at("c-link"));
  const std::string d = dir.write("d", "d");
  const std::string missing = dir.at("missing");
  fs::create_directory(dir.path() / "sub");
  // sub-link reaches sub by another folder name.
  fs::create_directory_symlink(dir.path() / "sub", dir.path() / "sub-link");

  const std::vector<FileClaim> claims = {
      claim_paths({a}, PathForm::kAsSent),                    // 0
      claim_paths({b}, PathForm::kAsSent),                    // 1
      claim_paths({a_png, d}, PathForm::kAsSent),             // 2: backup name of 0
      claim_paths({c}, PathForm::kAsSent),                    // 3
      claim_paths({dir.at("c-link")}, PathForm::kAsSent),     // 4: the file of 3
      claim_paths({missing}, PathForm::kAsSent),              // 5
      claim_paths({dir.at("./missing")}, PathForm::kAsSent),  // 6: the entry of 5
      claim_paths({dir.at("sub/x")}, PathForm::kAsSent),      // 7
      claim_paths({dir.at("sub-link/x")},
                  PathForm::kAsSent),  // 8: the entry of 7, by another folder name
      claim_paths({dir.at("nowhere/x")}, PathForm::kAsSent),     // 9
      claim_paths({d, dir.at("nowhere/x")}, PathForm::kAsSent),  // 10: joins 2 and 9
  };
  // Claims that share a path, a backup name, a file or a folder entry fall into one run. Runs are
  // ordered by their first claim and keep input order inside. Claim 10 shares d with claim 2 and
  // nowhere/x with claim 9, so it joins both to claim 0's run.
  EXPECT_THAT(independent_runs(claims),
              ElementsAre(ElementsAre(0, 2, 9, 10), ElementsAre(1), ElementsAre(3, 4),
                          ElementsAre(5, 6), ElementsAre(7, 8)));

  // Final paths (resolved) are known by their text, files still by their identity.
  const std::vector<FileClaim> final_paths = {
      claim_paths({a}, PathForm::kFinal),                 // 0
      claim_paths({c}, PathForm::kFinal),                 // 1
      claim_paths({a_png}, PathForm::kFinal),             // 2: backup name of 0
      claim_paths({dir.at("c-link")}, PathForm::kFinal),  // 3: the file of 1
      claim_paths({missing}, PathForm::kFinal),           // 4
  };
  // Here a joins a.png through its backup name, c joins c-link as the same file, and missing stays
  // alone.
  EXPECT_THAT(independent_runs(final_paths),
              ElementsAre(ElementsAre(0, 2), ElementsAre(1, 3), ElementsAre(4)));
}

// Calls at the same time never work on the same file at once: a group waits until the claim
// another one holds is released.
TEST_F(DedupeTest, WaitsForAClaimHeldElsewhere) {
  const std::string content = "waiting";
  write("kept", content);
  write("copy", content);
  // A claim on the copy alone is enough to hold back a group that lists it.
  const FileClaim claim = claim_paths({dir_.at("copy")}, PathForm::kAsSent);
  // Taken from the process-wide table; the claim holds as long as held has a value.
  std::optional<ClaimTable::Held> held(ClaimTable::process().take(claim));
  std::atomic<bool> done = false;
  std::thread other([&] {
    (void)dedupe({group_for(dir_, "kept", {"copy"}, content)});
    done = true;
  });
  // After 100 ms the other call must still be waiting, with the copy not yet linked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done);
  EXPECT_FALSE(same_file(at("kept"), at("copy")));
  // Releasing the claim lets the waiting call go on and link the copy.
  held.reset();
  other.join();
  EXPECT_TRUE(same_file(at("kept"), at("copy")));
}

}  // namespace
}  // namespace twinsift::commands
