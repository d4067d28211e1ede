// What another user of a shared folder can do between the program's steps: put a symbolic link
// where a folder on a copy's path was, or leave files of theirs to be linked and restored. None of
// it may steer a deletion or a restore to a file the scan did not offer, or lose a byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "another_user.h"
#include "commands/dedupe.h"
#include "commands/file_tree.h"
#include "commands/recorded_paths.h"
#include "commands/restore_duplicates.h"
#include "platform/filesystem.h"
#include "platform/testing/child_process.h"
#include "platform/testing/faulty_file_operations.h"

namespace twinsift::commands {
namespace {

namespace fs = std::filesystem;
using platform::testing::CallSite;
using platform::testing::FaultyFileOperations;
using platform::testing::FileOperation;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using twinsift::testing::group_for;
using twinsift::testing::read_file;
using twinsift::testing::same_file;

constexpr std::string_view kContent = "the same bytes in the share and in the private folder";

platform::FileStatus status_of(const std::string& path) {
  const Result<platform::FileStatus> status = platform::file_status(path, false);
  EXPECT_TRUE(status.ok()) << path;
  return status ? *status : platform::FileStatus{};
}

// Everything a deletion or a restore could change about a file.
void expect_untouched(const std::string& path, const platform::FileStatus& before) {
  const platform::FileStatus now = status_of(path);
  EXPECT_EQ(now.inode, before.inode) << path;
  EXPECT_EQ(now.link_count, 1u) << path;
  EXPECT_EQ(now.mode, before.mode) << path;
  EXPECT_EQ(now.owner, before.owner) << path;
  EXPECT_EQ(now.group, before.group) << path;
  EXPECT_EQ(now.changed_ns, before.changed_ns) << path;
  EXPECT_EQ(read_file(path), kContent) << path;
}

// A shared folder with a kept copy and a copy in a folder of its own, and the user's private
// folder beside it holding a file of the copy's name and content. Another user moves the copy's
// folder away and puts a link to the private folder in its place.
class LinkSwap : public ::testing::Test {
 protected:
  LinkSwap() : dir_("link-swap") { prepare(); }

  // The folders as they were before anyone changed them.
  void prepare() {
    fs::remove_all(dir_.path() / "share");
    fs::remove_all(dir_.path() / "private");
    fs::create_directories(dir_.path() / "share" / "sub");
    fs::create_directories(dir_.path() / "private");
    kept_ = dir_.write("share/kept", kContent);
    copy_ = dir_.write("share/sub/copy", kContent);
    private_file_ = dir_.write("private/copy", kContent);
    copy_before_ = status_of(copy_);
    private_before_ = status_of(private_file_);
  }

  void swap_in_link() {
    fs::rename(dir_.path() / "share/sub", real_folder());
    fs::create_directory_symlink(dir_.path() / "private", dir_.path() / "share/sub");
  }
  fs::path real_folder() const { return dir_.path() / "share/sub.real"; }

  // The copy's data is still in its real folder, under its name or its backup name.
  void expect_copy_data_kept() {
    bool found = false;
    for (const auto& entry : fs::directory_iterator(real_folder())) {
      const platform::FileStatus now = status_of(entry.path().string());
      if (now.inode != copy_before_.inode) continue;
      found = true;
      EXPECT_EQ(read_file(entry.path()), kContent);
    }
    EXPECT_TRUE(found) << "the copy's data is gone";
  }

  twinsift::testing::ScratchDir dir_;
  std::string kept_;
  std::string copy_;
  std::string private_file_;
  platform::FileStatus copy_before_;
  platform::FileStatus private_before_;
};

// Each row swaps at another moment of the deletion: before it begins (between the scan and the
// deletion) or right after one of its calls.
TEST_F(LinkSwap, ADeletionNeverReachesTheFileALinkLeadsTo) {
  struct Row {
    const char* when;
    std::optional<FileOperation> after;  // none: before the deletion
    bool on_kept;                        // the call's first path is the kept copy's
    DedupeReason reason;
  };
  const Row rows[] = {
      {"before the deletion", std::nullopt, false, DedupeReason::kThroughSymbolicLink},
      {"after the path is resolved", FileOperation::kResolve, false,
       DedupeReason::kThroughSymbolicLink},
      {"after the contents are compared", FileOperation::kSameContent, true,
       DedupeReason::kThroughSymbolicLink},
      {"after the lease", FileOperation::kLease, false, DedupeReason::kThroughSymbolicLink},
      {"after the copy is moved aside", FileOperation::kRenameNoReplace, false,
       DedupeReason::kContentsNotCompared},
      {"after the link", FileOperation::kHardLink, true, DedupeReason::kContentsDiffer},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.when);
    prepare();
    FaultyFileOperations files(platform::confined_file_operations());
    if (row.after) {
      files.after(CallSite{*row.after, row.on_kept ? kept_ : copy_}, [this] { swap_in_link(); });
    } else {
      swap_in_link();
    }
    const DedupeResult result = dedupe(
        {group_for(dir_, "share/kept", {"share/sub/copy"}, kContent)}, files, dir_.at("journal"));

    ASSERT_EQ(result.groups.size(), 1u);
    const DedupeFileGroup& entry = result.groups[0];
    EXPECT_THAT(entry.linked, IsEmpty());
    ASSERT_FALSE(entry.errors.empty());
    EXPECT_EQ(entry.errors[0].reason, reason_code(row.reason)) << entry.errors[0].reason_msg;
    expect_untouched(private_file_, private_before_);
    EXPECT_EQ(status_of(kept_).link_count, 1u + (row.after == FileOperation::kHardLink ? 1u : 0u));
    expect_copy_data_kept();
  }
}

// Restore gave the new copy its owner, mode and access list by name once it had one: a link put
// in place of its folder at that moment turned the user's private file into one the share's
// group could read and write. The new copy has them before its name.
TEST_F(LinkSwap, ARestoreGivesNoOtherFileTheCopysPermissions) {
  ASSERT_TRUE(platform::testing::change_mode(kept_, 0664).ok());
  ASSERT_TRUE(platform::testing::change_mode(copy_, 0664).ok());
  ASSERT_TRUE(platform::testing::change_mode(private_file_, 0600).ok());
  private_before_ = status_of(private_file_);
  const DedupeResult run = dedupe({group_for(dir_, "share/kept", {"share/sub/copy"}, kContent)},
                                  platform::confined_file_operations(), dir_.at("journal"));
  ASSERT_EQ(run.groups[0].linked.size(), 1u) << ::testing::PrintToString(run.groups[0].errors);

  FaultyFileOperations files(platform::confined_file_operations());
  files.after(CallSite{FileOperation::kCopyFile, kept_}, [this] { swap_in_link(); });
  const RestoreResult restored =
      restore_duplicates(run.groups, recorded_paths_of(run.groups), files, dir_.at("journal"));

  expect_untouched(private_file_, private_before_);
  EXPECT_EQ(status_of(private_file_).mode & 07777, 0600u);
  const std::string restored_copy = (real_folder() / "copy").string();
  EXPECT_FALSE(same_file(kept_, restored_copy));
  EXPECT_EQ(status_of(restored_copy).mode & 07777, 0664u);
  EXPECT_EQ(read_file(restored_copy), kContent);
  // The backup could not be removed through the link: the group stays in the history.
  EXPECT_THAT(restored.processed_groups, IsEmpty());
}

// A link in place of a folder before the restore begins: the path is refused and nothing of the
// private folder changes.
TEST_F(LinkSwap, ARestoreRefusesAPathThatLeadsThroughALink) {
  const DedupeResult run = dedupe({group_for(dir_, "share/kept", {"share/sub/copy"}, kContent)},
                                  platform::confined_file_operations(), dir_.at("journal"));
  ASSERT_EQ(run.groups[0].linked.size(), 1u);
  swap_in_link();
  const RestoreResult restored =
      restore_duplicates(run.groups, recorded_paths_of(run.groups),
                         platform::confined_file_operations(), dir_.at("journal"));
  ASSERT_EQ(restored.errors.size(), 1u);
  EXPECT_EQ(restored.errors[0].reason, reason_code(RestoreReason::kThroughSymbolicLink));
  EXPECT_EQ(restored.errors[0].reason_msg,
            "File: [" + copy_ + "] is reached through a symbolic link now; it was left as it is");
  EXPECT_THAT(restored.processed_groups, IsEmpty());
  expect_untouched(private_file_, private_before_);
  EXPECT_TRUE(same_file(kept_, real_folder() / "copy"));
}

// A link put in place after the restore has planned its moves is met when the path's turn comes:
// the path is named with the reason, and nothing behind the link changes.
TEST_F(LinkSwap, ARestoreTellsALinkMetOnTheWay) {
  const DedupeResult run = dedupe({group_for(dir_, "share/kept", {"share/sub/copy"}, kContent)},
                                  platform::confined_file_operations(), dir_.at("journal"));
  ASSERT_EQ(run.groups[0].linked.size(), 1u);
  FaultyFileOperations files(platform::confined_file_operations());
  files.after(CallSite{FileOperation::kEntryStatus, copy_}, [this] { swap_in_link(); });
  const RestoreResult restored =
      restore_duplicates(run.groups, recorded_paths_of(run.groups), files, dir_.at("journal"));
  ASSERT_EQ(restored.errors.size(), 1u);
  EXPECT_EQ(restored.errors[0].path, copy_);
  EXPECT_EQ(restored.errors[0].reason_msg,
            "File: [" + copy_ + "] is reached through a symbolic link now; it was left as it is");
  EXPECT_THAT(restored.processed_groups, IsEmpty());
  expect_untouched(private_file_, private_before_);
  EXPECT_TRUE(same_file(kept_, real_folder() / "copy"));
}

// A real race: another process swaps the folder back and forth as fast as it can while groups
// are deleted. Whatever the timing, the private files stay as they are and no copy's data is lost.
TEST(LinkSwapRace, PrivateFilesStayWhateverTheTiming) {
  const twinsift::testing::ScratchDir dir("link-swap-race");
  constexpr int kGroups = 1000;
  fs::create_directories(dir.path() / "private");
  std::vector<DuplicateGroup> groups;
  std::vector<platform::FileStatus> private_before;
  for (int g = 0; g < kGroups; ++g) {
    const std::string name = "copy" + std::to_string(g);
    fs::create_directories(dir.path() / "share" / "sub");
    dir.write("share/kept" + std::to_string(g), kContent);
    dir.write("share/sub/" + name, kContent);
    private_before.push_back(status_of(dir.write("private/" + name, kContent)));
    groups.push_back(
        group_for(dir, "share/kept" + std::to_string(g), {"share/sub/" + name}, kContent));
  }
  Result<platform::testing::ChildProcess> swapper = platform::testing::ChildProcess::create(
      {"--gtest_filter=LinkSwapRace.Swapper"}, {"TWINSIFT_SWAP_FOLDER=" + dir.path().string()});
  ASSERT_TRUE(swapper.ok()) << swapper.error().message;
  // The deletion starts once the swapper is at work, so that the two really overlap.
  for (int wait = 0; wait < 500 && !fs::exists(dir.path() / "swapping"); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(dir.path() / "swapping")) << "the swapper did not start";
  const DedupeResult result =
      dedupe(groups, platform::confined_file_operations(), dir.at("journal"));
  ASSERT_TRUE(swapper->kill_hard().ok());
  (void)swapper->wait();
  // The real folder back in its place, wherever the swapper was stopped.
  if (fs::is_symlink(dir.path() / "share/sub")) fs::remove(dir.path() / "share/sub");
  if (!fs::exists(dir.path() / "share/sub")) {
    fs::rename(dir.path() / "share/sub.real", dir.path() / "share/sub");
  }

  int linked = 0;
  for (int g = 0; g < kGroups; ++g) {
    SCOPED_TRACE(g);
    expect_untouched(dir.at("private/copy" + std::to_string(g)), private_before[g]);
    linked += static_cast<int>(result.groups[g].linked.size());
  }
  // Every copy's data is in the real folder, under its name or its backup name.
  int files_with_content = 0;
  for (const auto& entry : fs::directory_iterator(dir.path() / "share/sub")) {
    EXPECT_EQ(read_file(entry.path()), kContent) << entry.path();
    ++files_with_content;
  }
  EXPECT_GE(files_with_content, kGroups);
  RecordProperty("linked", linked);
}

// The other process of the race: swaps the copies' folder for a link to the private folder and
// back until it is killed.
TEST(LinkSwapRace, Swapper) {
  const char* folder = std::getenv("TWINSIFT_SWAP_FOLDER");
  if (folder == nullptr) GTEST_SKIP() << "runs only as the child of the race";
  const fs::path share = fs::path(folder) / "share";
  std::error_code ignored;
  std::ofstream(fs::path(folder) / "swapping") << "at work";
  for (;;) {
    fs::rename(share / "sub", share / "sub.real", ignored);
    fs::create_directory_symlink(fs::path(folder) / "private", share / "sub", ignored);
    fs::remove(share / "sub", ignored);
    fs::rename(share / "sub.real", share / "sub", ignored);
  }
}

// A shared folder (group-writable, no sticky bit) whose files belong to a third user: a member of
// the group may rename them, but the program run by that member replaces only the member's own.
constexpr std::uint32_t kThirdUser = 4321;

void make_share(const twinsift::testing::ScratchDir& dir, const std::string& folder,
                std::uint32_t owner) {
  const std::string path = dir.at(folder);
  fs::create_directories(path);
  ASSERT_TRUE(platform::testing::change_owner(path, 0, twinsift::testing::kOtherUser).ok());
  ASSERT_TRUE(platform::testing::change_mode(path, 02775).ok());
  for (const char* name : {"kept", "copy"}) {
    const std::string file = dir.write(folder + "/" + name, kContent);
    ASSERT_TRUE(platform::testing::change_owner(file, owner, twinsift::testing::kOtherUser).ok());
    ASSERT_TRUE(platform::testing::change_mode(file, 0664).ok());
  }
}

TEST(SharedFolderAsAnotherUser, OnlyTheUsersOwnFilesAreReplaced) {
  if (!platform::testing::running_as_root()) GTEST_SKIP() << "needs root to switch users";
  const twinsift::testing::ScratchDir dir("shared-folder-dedupe");
  make_share(dir, "theirs", kThirdUser);
  make_share(dir, "mine", twinsift::testing::kOtherUser);
  twinsift::testing::run_as_another_user(dir, "SharedFolderChild.OnlyTheUsersOwnFilesAreReplaced",
                                         "TWINSIFT_SHARED_FOLDER");
  for (const char* name : {"theirs/kept", "theirs/copy"}) {
    EXPECT_EQ(status_of(dir.at(name)).owner, kThirdUser) << name;
  }
}

TEST(SharedFolderChild, OnlyTheUsersOwnFilesAreReplaced) {
  const char* folder = twinsift::testing::another_user_folder("TWINSIFT_SHARED_FOLDER");
  if (folder == nullptr) GTEST_SKIP() << "runs only as the child of the test above";
  const fs::path share(folder);
  const auto group_in = [&](const std::string& sub) {
    DuplicateGroup group;
    group.path = (share / sub / "kept").string();
    group.files = {(share / sub / "copy").string()};
    group.file_size = kContent.size();
    group.hash = twinsift::testing::hash_hex(kContent);
    return group;
  };
  const DedupeResult result =
      dedupe({group_in("theirs"), group_in("mine")}, platform::confined_file_operations(),
             (share / "journal").string());
  ASSERT_EQ(result.groups.size(), 2u);
  ASSERT_EQ(result.groups[0].errors.size(), 1u);
  EXPECT_EQ(result.groups[0].errors[0].reason, reason_code(DedupeReason::kKeptCopyNotYours));
  EXPECT_EQ(result.groups[0].errors[0].reason_msg,
            "Original file: [" + (share / "theirs/kept").string() +
                "] belongs to another user; only your own files are replaced");
  EXPECT_FALSE(same_file(share / "theirs/kept", share / "theirs/copy"));
  EXPECT_THAT(result.groups[1].errors, IsEmpty());
  EXPECT_TRUE(same_file(share / "mine/kept", share / "mine/copy"));
}

// Root linked a third user's files; the group's member cannot give a new copy that user as its
// owner. The path stays as it was (linked), no backup is left behind, and the group stays in the
// history with the reason.
TEST(SharedFolderAsAnotherUser, ARestoreThatCannotGiveTheOwnerBackLeavesThePathLinked) {
  if (!platform::testing::running_as_root()) GTEST_SKIP() << "needs root to switch users";
  const twinsift::testing::ScratchDir dir("shared-folder-restore");
  make_share(dir, "theirs", kThirdUser);
  const DedupeResult run = dedupe({group_for(dir, "theirs/kept", {"theirs/copy"}, kContent)},
                                  platform::confined_file_operations(), dir.at("root-journal"));
  ASSERT_EQ(run.groups[0].linked.size(), 1u);
  twinsift::testing::run_as_another_user(
      dir, "SharedFolderChild.ARestoreThatCannotGiveTheOwnerBackLeavesThePathLinked",
      "TWINSIFT_SHARED_RESTORE");
  EXPECT_TRUE(same_file(dir.at("theirs/kept"), dir.at("theirs/copy")));
  EXPECT_EQ(status_of(dir.at("theirs/copy")).owner, kThirdUser);
  EXPECT_THAT(twinsift::testing::entries(dir.path() / "theirs"),
              ::testing::ElementsAre("copy", "kept"));
}

TEST(SharedFolderChild, ARestoreThatCannotGiveTheOwnerBackLeavesThePathLinked) {
  const char* folder = twinsift::testing::another_user_folder("TWINSIFT_SHARED_RESTORE");
  if (folder == nullptr) GTEST_SKIP() << "runs only as the child of the test above";
  const fs::path share(folder);
  DedupeFileGroup group;
  group.original = (share / "theirs/kept").string();
  group.linked.push_back(DeleteResult{
      group.original, (share / "theirs/copy").string(), {}, "", kContent.size(), std::nullopt});
  group.file_size = kContent.size();
  group.hash = twinsift::testing::hash_hex(kContent);
  const RestoreResult restored =
      restore_duplicates({group}, recorded_paths_of({group}), platform::confined_file_operations(),
                         (share / "journal").string());
  ASSERT_EQ(restored.errors.size(), 1u);
  EXPECT_EQ(restored.errors[0].path, (share / "theirs/copy").string());
  EXPECT_THAT(restored.errors[0].reason_msg, HasSubstr("Backup file was recovered"));
  EXPECT_THAT(restored.errors[0].reason_msg, HasSubstr("owner"));
  EXPECT_THAT(restored.processed_groups, IsEmpty());
}

}  // namespace
}  // namespace twinsift::commands
