#include "commands/restore_duplicates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/dedupe.h"
#include "commands/file_tree.h"
#include "platform/testing/access_control_lists.h"
#include "platform/testing/child_process.h"
#include "platform/testing/faulty_file_operations.h"
#include "platform/testing/sparse_files.h"
#include "platform/testing/special_files.h"
#include "scanner/hashing/hasher.h"
#include "scanner/hashing/range_hasher.h"

namespace twinsift::commands {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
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

  // Every restored path is a regular file that shares its data with no other path.
  void expect_own_files(const RestoreResult& result) {
    for (const RestoredGroup& group : result.restored_groups) {
      for (const std::string& path : group.restored_files) {
        const Result<platform::FileStatus> status = platform::file_status(path, false);
        ASSERT_TRUE(status.ok()) << path;
        EXPECT_EQ(status->kind, platform::FileKind::kFile) << path;
        EXPECT_EQ(status->link_count, 1u) << path;
      }
    }
  }

  twinsift::testing::ScratchDir dir_;
};

TEST_F(RestoreTest, NothingToDo) {
  const RestoreResult result = restore_duplicates({}, RecordedPaths{});
  EXPECT_THAT(result.errors, IsEmpty());
  EXPECT_THAT(result.restored_groups, IsEmpty());
  EXPECT_THAT(result.processed_groups, IsEmpty());
}

TEST_F(RestoreTest, UntouchedKeptCopyGivesEveryLinkedPathItsOwnCopyWithItsSecurity) {
  for (const char* name : {"kept.txt", "a.txt", "b.txt"}) {
    ASSERT_TRUE(platform::testing::change_owner(dir_.at(name), 1234, 5678).ok());
  }
  // Copies are linked only when their permissions match, access list included.
  for (const char* name : {"kept.txt", "a.txt", "b.txt"}) {
    ASSERT_TRUE(platform::testing::set_file_acl_text(
                    dir_.at(name), "user::rw-,user:4321:r--,group::r--,mask::r--,other::---")
                    .ok());
  }
  const DedupeFileGroup run = deduplicate();
  ASSERT_TRUE(same_file(at("kept.txt"), at("a.txt")));
  const std::string acl = *platform::testing::file_acl_text(dir_.at("kept.txt"));

  const RestoreResult result = restore_duplicates({run}, recorded_paths_of({run}));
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
  const RestoreResult result = restore_duplicates({run}, recorded_paths_of({run}));
  EXPECT_THAT(result.errors, IsEmpty());
  ASSERT_EQ(result.restored_groups.size(), 1u);
  EXPECT_THAT(result.restored_groups[0].restored_files,
              ElementsAre(dir_.at("b.txt"), dir_.at("a.txt")));
  EXPECT_EQ(read_file(at("kept.txt")), kContent);
  EXPECT_FALSE(same_file(at("kept.txt"), at("a.txt")));
  EXPECT_FALSE(same_file(at("b.txt"), at("a.txt")));
}

// The shared data was edited in place after the run: the old content is gone for good, but the
// paths must not stay one file for ever. Each gets its own copy of the new content, and the record
// says so; a path that could not be separated keeps the group in the history.
TEST_F(RestoreTest, KeptCopyEditedInPlaceGivesEveryPathItsOwnCopyOfTheNewContent) {
  const std::string separated =
      "Could not determine original/untouched file. Each path now has its own copy of the current "
      "content; the old content cannot be brought back";
  const std::string not_all =
      "Could not determine original/untouched file. The old content cannot be brought back; the "
      "paths reported with their own failure could not be given their own copy of the current "
      "content and stay linked";
  struct Case {
    std::string_view what;
    std::string refused;  // a path that cannot be moved aside, or none
    std::string summary;
    std::vector<std::string> restored;
  };
  const Case cases[] = {
      {"every path separated", "", separated, {"a.txt", "b.txt"}},
      {"one path in the way", "a.txt", not_all, {"b.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"kept.txt", "a.txt", "b.txt"}) replace_with_own_file(name, kContent);
    const DedupeFileGroup run = deduplicate();
    std::ofstream(at("kept.txt"), std::ios::app) << " edited";  // the shared data changes
    platform::testing::FaultyFileOperations files(platform::native_file_operations());
    if (!c.refused.empty()) {
      files.fail({platform::testing::FileOperation::kRenameNoReplace, dir_.at(c.refused)}, EACCES);
    }
    const RestoreResult result = restore_duplicates({run}, recorded_paths_of({run}), files);

    ASSERT_EQ(result.errors.size(), c.refused.empty() ? 1u : 2u);
    for (const FailedResult& failure : result.errors) {
      EXPECT_EQ(failure.reason, reason_code(RestoreReason::kNoUntouchedFile));
      EXPECT_EQ(failure.original, dir_.at("kept.txt"));
      EXPECT_EQ(failure.hash, run.hash);
    }
    EXPECT_EQ(result.errors[0].path, dir_.at("kept.txt"));
    EXPECT_EQ(result.errors[0].reason_msg, c.summary);
    if (!c.refused.empty()) {
      EXPECT_EQ(result.errors[1].path, dir_.at(c.refused));
      EXPECT_EQ(result.errors[1].reason_msg,
                "File: [" + dir_.at(c.refused) +
                    "] could not be renamed: Permission denied (os error 13)");
    }
    ASSERT_EQ(result.restored_groups.size(), 1u);
    std::vector<std::string> restored;
    for (const std::string& name : c.restored) restored.push_back(dir_.at(name));
    EXPECT_EQ(result.restored_groups[0].restored_files, restored);
    expect_own_files(result);
    if (c.refused.empty()) {
      EXPECT_THAT(result.processed_groups, ElementsAre(run.hash));
      for (const char* name : {"kept.txt", "a.txt", "b.txt"}) {
        EXPECT_EQ(platform::file_status(dir_.at(name), false)->link_count, 1u) << name;
      }
    } else {
      EXPECT_THAT(result.processed_groups, IsEmpty());
    }
    for (const char* name : {"kept.txt", "a.txt", "b.txt"}) {
      EXPECT_EQ(read_file(at(name)), std::string(kContent) + " edited") << name;
    }
    EXPECT_THAT(entries(dir_.path()), ElementsAre("a.txt", "b.txt", "kept.txt"));
  }
}

// A restore that could not give every path its own copy keeps its group in the history: its hash
// is not among the processed ones, each failed path is reported, and a path whose copy failed is
// still the link it was, with its content, so the page can try again once there is room.
TEST_F(RestoreTest, AGroupNotFullyRestoredStaysInTheHistory) {
  using platform::testing::FileOperation;
  struct Failure {
    RestoreReason reason;
    std::string path;
  };
  struct Case {
    std::string_view what;
    std::vector<std::string> removed;  // before the restore
    // The copies that find no room: the nth copy made from the named source.
    std::vector<std::pair<std::string, int>> full;
    std::vector<Failure> failures;
    std::vector<std::string> still_linked;  // still one file with kept.txt afterwards
    std::vector<std::string> left;          // the folder's entries afterwards
  };
  using R = RestoreReason;
  const Case cases[] = {
      {"no room for any copy",
       {},
       {{"kept.txt", 1}, {"kept.txt", 2}},
       {{R::kFromKeptCopyFailed, "a.txt"}, {R::kFromKeptCopyFailed, "b.txt"}},
       {"a.txt", "b.txt"},
       {"a.txt", "b.txt", "kept.txt"}},
      {"no room for the second copy",
       {},
       {{"kept.txt", 2}},
       {{R::kFromKeptCopyFailed, "b.txt"}},
       {"b.txt"},
       {"a.txt", "b.txt", "kept.txt"}},
      {"kept copy deleted, no room to make it again",
       {"kept.txt"},
       {{"a.txt", 2}},
       {{R::kKeptCopyNotRestored, "a.txt"}},
       {},
       {"a.txt", "b.txt"}},
      {"every path gone, as on a drive that is not mounted",
       {"kept.txt", "a.txt", "b.txt"},
       {},
       {{R::kNoUntouchedFile, "kept.txt"},
        {R::kNoUntouchedFile, "kept.txt"},
        {R::kNoUntouchedFile, "a.txt"},
        {R::kNoUntouchedFile, "b.txt"}},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"kept.txt", "a.txt", "b.txt"}) {
      replace_with_own_file(name, kContent);
    }
    const DedupeFileGroup run = deduplicate();
    for (const std::string& name : c.removed) fs::remove(at(name));
    platform::testing::FaultyFileOperations files(platform::native_file_operations());
    for (const auto& [source, nth] : c.full) {
      files.fail({FileOperation::kCopyFile, dir_.at(source), nth}, ENOSPC);
    }
    const RestoreResult result = restore_duplicates({run}, recorded_paths_of({run}), files);

    EXPECT_THAT(result.processed_groups, IsEmpty());
    ASSERT_EQ(result.errors.size(), c.failures.size());
    for (std::size_t i = 0; i < c.failures.size(); ++i) {
      EXPECT_EQ(result.errors[i].reason, reason_code(c.failures[i].reason)) << i;
      EXPECT_EQ(result.errors[i].path, dir_.at(c.failures[i].path)) << i;
      EXPECT_EQ(result.errors[i].hash, run.hash) << i;
    }
    if (c.removed.size() == 3) {
      // Nothing could be read: no word of content that cannot be brought back.
      EXPECT_THAT(result.errors[0].reason_msg, HasSubstr("None of its paths can be read now"));
      EXPECT_THAT(result.errors[0].reason_msg, Not(HasSubstr("cannot be brought back")));
    }
    for (const std::string& name : c.still_linked) {
      EXPECT_TRUE(same_file(at("kept.txt"), at(name))) << name;
    }
    for (const std::string& name : c.left) EXPECT_EQ(read_file(at(name)), kContent) << name;
    EXPECT_EQ(entries(dir_.path()), c.left);

    // With room again, the group is restored and leaves the history.
    if (c.removed.size() < 3) {
      const RestoreResult again = restore_duplicates({run}, recorded_paths_of({run}));
      EXPECT_THAT(again.errors, IsEmpty());
      EXPECT_THAT(again.processed_groups, ElementsAre(run.hash));
      expect_own_files(again);
      for (const std::string name : {"kept.txt", "a.txt", "b.txt"}) {
        EXPECT_EQ(platform::file_status(dir_.at(name), false)->link_count, 1u) << name;
        EXPECT_EQ(read_file(at(name)), kContent) << name;
      }
    }
  }
}

// The user saved a new file over the kept copy after the run: it keeps the new content, and the
// linked paths get their own copies of the old data.
TEST_F(RestoreTest, KeptCopyReplacedByTheUserSurvives) {
  const DedupeFileGroup run = deduplicate();
  replace_with_own_file("kept.txt", "the user's newer text");
  const RestoreResult result = restore_duplicates({run}, recorded_paths_of({run}));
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
  const RestoreResult result = restore_duplicates({run}, recorded_paths_of({run}));
  EXPECT_THAT(result.errors, IsEmpty());
  EXPECT_THAT(result.restored_groups[0].restored_files,
              ElementsAre(dir_.at("a.txt"), dir_.at("b.txt")));
  EXPECT_EQ(read_file(at("a.txt")), "a's own");
  EXPECT_EQ(read_file(at("b.txt")), kContent);
  EXPECT_THAT(entries(dir_.path()), ElementsAre("a.txt", "b.txt", "kept.txt"));
}

TEST_F(RestoreTest, FailuresOfOnePath) {
  DedupeFileGroup run = deduplicate();
  // The copy for one path fails (its drive is full): that path alone stays linked.
  platform::testing::FaultyFileOperations no_room(platform::confined_file_operations());
  no_room.fail({platform::testing::FileOperation::kCopyFile, dir_.at("kept.txt"), 2}, ENOSPC);
  const RestoreResult blocked = restore_duplicates({run}, recorded_paths_of({run}), no_room);
  ASSERT_EQ(blocked.errors.size(), 1u);
  EXPECT_EQ(blocked.errors[0].reason, reason_code(RestoreReason::kFromKeptCopyFailed));
  EXPECT_EQ(blocked.errors[0].path, dir_.at("b.txt"));
  EXPECT_THAT(blocked.errors[0].reason_msg, HasSubstr("No space left on device"));
  EXPECT_TRUE(same_file(at("kept.txt"), at("b.txt")));
  EXPECT_THAT(blocked.restored_groups[0].restored_files, ElementsAre(dir_.at("a.txt")));

  // Read-only data: the test is made on the source, which the linked path shares.
  ASSERT_TRUE(platform::testing::change_mode(dir_.at("kept.txt"), 0444).ok());
  const RestoreResult read_only = restore_duplicates({run}, recorded_paths_of({run}));
  ASSERT_EQ(read_only.errors.size(), 2u);
  for (const FailedResult& failure : read_only.errors) {
    EXPECT_EQ(failure.reason_msg, "File: [" + dir_.at("kept.txt") + "] is readonly");
  }

  // A stored hash in another letter case never matches: nothing is untouched.
  ASSERT_TRUE(platform::testing::change_mode(dir_.at("kept.txt"), 0644).ok());
  for (char& c : run.hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const RestoreResult upper = restore_duplicates({run}, recorded_paths_of({run}));
  ASSERT_EQ(upper.errors.size(), 1u);
  EXPECT_EQ(upper.errors[0].reason, reason_code(RestoreReason::kNoUntouchedFile));
  EXPECT_EQ(upper.errors[0].hash, run.hash);
}

// An editor saved the kept copy anew with the same bytes (a new file), while the linked paths still
// share the old data: the kept copy counts as untouched, yet each linked path gets a copy of its
// own; none of them stays a link of another. When the shared data was edited meanwhile, that is
// the user's newer work: each path gets a copy of its own current content, not the kept copy's.
TEST_F(RestoreTest, LinkedPathsSharingDataWithEachOtherGetTheirOwnCopies) {
  for (const std::string edit : {"", " and an edit"}) {
    SCOPED_TRACE("edit: '" + edit + "'");
    for (const char* name : {"kept.txt", "a.txt", "b.txt"}) {
      fs::remove(at(name));
      dir_.write(name, kContent);
    }
    const DedupeFileGroup run = deduplicate();
    replace_with_own_file("kept.txt", kContent);
    std::ofstream(at("a.txt"), std::ios::app) << edit;  // a and b share it
    const RestoreResult result = restore_duplicates({run}, recorded_paths_of({run}));
    EXPECT_THAT(result.errors, IsEmpty());
    ASSERT_EQ(result.restored_groups.size(), 1u);
    EXPECT_THAT(result.restored_groups[0].restored_files,
                ElementsAre(dir_.at("a.txt"), dir_.at("b.txt")));
    expect_own_files(result);
    EXPECT_FALSE(same_file(at("a.txt"), at("b.txt")));
    EXPECT_EQ(read_file(at("a.txt")), std::string(kContent) + edit);
    EXPECT_EQ(read_file(at("b.txt")), std::string(kContent) + edit);
    EXPECT_EQ(read_file(at("kept.txt")), kContent);
    EXPECT_THAT(entries(dir_.path()), ElementsAre("a.txt", "b.txt", "kept.txt"));
  }
}

// The untouched linked path that restores the others may share its data with a path outside the
// group (a link made before the run): it gets a copy of its own too, and the outside path keeps
// the data.
TEST_F(RestoreTest, UntouchedPathSharedOutsideTheGroupGetsItsOwnCopy) {
  const DedupeFileGroup run = deduplicate();
  fs::create_hard_link(at("a.txt"), at("outside.txt"));
  fs::remove(at("kept.txt"));
  const RestoreResult result = restore_duplicates({run}, recorded_paths_of({run}));
  EXPECT_THAT(result.errors, IsEmpty());
  ASSERT_EQ(result.restored_groups.size(), 1u);
  EXPECT_THAT(result.restored_groups[0].restored_files,
              ElementsAre(dir_.at("b.txt"), dir_.at("a.txt")));
  expect_own_files(result);
  EXPECT_EQ(read_file(at("outside.txt")), kContent);
  EXPECT_EQ(platform::file_status(dir_.at("outside.txt"), false)->link_count, 1u);
  EXPECT_EQ(platform::file_status(dir_.at("kept.txt"), false)->link_count, 1u);
}

// What is not a regular file at a linked path is no restore's business: left as it is and
// reported, never listed as restored.
TEST_F(RestoreTest, TargetThatIsNotARegularFileIsLeftAndReported) {
  const DedupeFileGroup run = deduplicate();
  fs::remove(at("a.txt"));
  ASSERT_TRUE(platform::testing::make_fifo(dir_.at("a.txt")).ok());
  fs::remove(at("b.txt"));
  fs::create_directory(at("b.txt"));
  const RestoreResult result = restore_duplicates({run}, recorded_paths_of({run}));
  ASSERT_EQ(result.errors.size(), 2u);
  const std::vector<std::string> names = {"a.txt", "b.txt"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const FailedResult& failure = result.errors[i];
    EXPECT_EQ(failure.reason, reason_code(RestoreReason::kFromKeptCopyFailed));
    EXPECT_EQ(failure.path, dir_.at(name));
    EXPECT_EQ(failure.reason_msg, "File: [" + dir_.at(name) + "] is not a regular file");
  }
  ASSERT_EQ(result.restored_groups.size(), 1u);
  EXPECT_THAT(result.restored_groups[0].restored_files, IsEmpty());
  EXPECT_EQ(fs::status(at("a.txt")).type(), fs::file_type::fifo);
  EXPECT_TRUE(fs::is_directory(at("b.txt")));
}

// Two records of the page that name the same files, restored together: the second finds the
// first one's work done, where side by side they would both move the same paths aside.
TEST_F(RestoreTest, OverlappingRecordsRestoredTogetherRunInInputOrder) {
  const DedupeFileGroup run = deduplicate();
  for (int round = 0; round < 10; ++round) {
    const RestoreResult result =
        restore_duplicates({run, run, run}, recorded_paths_of({run, run, run}));
    EXPECT_THAT(result.errors, IsEmpty());
    ASSERT_EQ(result.restored_groups.size(), 3u);
    for (const RestoredGroup& group : result.restored_groups) {
      EXPECT_THAT(group.restored_files, ElementsAre(dir_.at("a.txt"), dir_.at("b.txt")));
    }
    expect_own_files(result);
    EXPECT_THAT(entries(dir_.path()), ElementsAre("a.txt", "b.txt", "kept.txt"));
    for (const char* name : {"a.txt", "b.txt"}) {  // linked again for the next round
      fs::remove(at(name));
      fs::create_hard_link(at("kept.txt"), at(name));
    }
  }
}

// A sparse file (a disk image, say) is restored with its holes: the restore takes no more space
// than the data, so it does not fill a nearly full disk.
TEST_F(RestoreTest, SparseFilesKeepTheirHoles) {
  constexpr std::uint64_t kLength = 256ull << 20;
  const std::vector<platform::testing::DataPiece> pieces = {{kLength / 2, std::string(4096, 'd')}};
  for (const char* name : {"disk.img", "disk-copy.img"}) {
    ASSERT_TRUE(platform::testing::make_sparse_file(dir_.at(name), kLength, pieces).ok());
  }
  const std::uint64_t allocated = platform::file_status(dir_.at("disk.img"), false)->allocated;
  if (allocated >= kLength / 2) GTEST_SKIP() << "the test folder's file system keeps no holes";
  DuplicateGroup group = group_for(dir_, "disk.img", {"disk-copy.img"}, "");
  group.hash = scanner::hash_to_hex(*scanner::hash_file_uncached(
      scanner::FileHasher{},
      scanner::HashRange{*scanner::path_from_std(dir_.at("disk.img")), 0, kLength}));
  const DedupeResult run = dedupe({group});
  ASSERT_EQ(run.groups[0].linked.size(), 1u);
  EXPECT_EQ(run.space_saved, allocated);

  const RestoreResult result = restore_duplicates(run.groups, recorded_paths_of(run.groups));
  EXPECT_THAT(result.errors, IsEmpty());
  ASSERT_EQ(result.restored_groups.size(), 1u);
  const platform::FileStatus restored = *platform::file_status(dir_.at("disk-copy.img"), false);
  EXPECT_EQ(restored.len, kLength);
  EXPECT_EQ(restored.link_count, 1u);
  EXPECT_LE(restored.allocated, allocated + 4096);
  EXPECT_TRUE(*platform::native_file_operations().same_content(dir_.at("disk.img"),
                                                               dir_.at("disk-copy.img")));
}

// A path holding a NUL character would name another file at the system's calls: it is refused
// and the file its first part names is left alone.
TEST_F(RestoreTest, PathWithANulCharacterIsRefused) {
  DedupeFileGroup run = deduplicate();
  run.linked[0].path = dir_.at("a.txt") + std::string("\0", 1) + "x";
  const RestoreResult result = restore_duplicates({run}, recorded_paths_of({run}));
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].path, run.linked[0].path);
  EXPECT_EQ(result.errors[0].reason_msg, "File: [" + run.linked[0].path +
                                             "] could not be restored: the path contains a NUL "
                                             "character");
  EXPECT_TRUE(same_file(at("kept.txt"), at("a.txt")));
  EXPECT_THAT(result.restored_groups[0].restored_files, ElementsAre(dir_.at("b.txt")));
}

// A file put at a target by another program while the restore copies is never replaced by the
// roll-back; the old name's data stays at the backup name, and the message says where.
TEST_F(RestoreTest, RollBackNeverReplacesAFileThatAppearedMeanwhile) {
  const DedupeFileGroup run = deduplicate();
  platform::testing::FaultyFileOperations files(platform::native_file_operations());
  files.after({platform::testing::FileOperation::kRenameNoReplace, dir_.at("a.txt")},
              [&] { dir_.write("a.txt", "someone's new file"); });
  const RestoreResult result = restore_duplicates({run}, recorded_paths_of({run}), files);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].reason, reason_code(RestoreReason::kFromKeptCopyFailed));
  EXPECT_EQ(result.errors[0].reason_msg,
            "File: [" + dir_.at("a.txt") + "] could not be restored and could not be recovered: [" +
                dir_.at("a.txt") + "] now holds another file, the old file is kept at [" +
                dir_.at("a..tmp-dedupe") + "]");
  EXPECT_EQ(read_file(at("a.txt")), "someone's new file");
  EXPECT_TRUE(same_file(at("kept.txt"), at("a..tmp-dedupe")));
  EXPECT_THAT(result.restored_groups[0].restored_files, ElementsAre(dir_.at("b.txt")));
}

}  // namespace
}  // namespace twinsift::commands
