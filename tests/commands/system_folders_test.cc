/*
 * Tests that SystemFolders judges whole path components, so a folder and everything below it count
 * as inside, while look-alike names, ordinary folders deeper down and relative paths do not. It
 * also checks that every system folder pattern is one of the scan's default exclusions. The rest
 * checks that dedupe and restore_duplicates refuse such paths one by one, each with its own reason
 * code. Most cases give SystemFolders a scratch root, so its etc/, usr/ and proc/ act as system
 * folders and home/ holds ordinary files; a link home/me/to-etc and ".." segments test paths
 * judged after resolution. Two tests use the real folders with FaultyFileOperations and check by
 * call counts that nothing was attempted there.
 */
#include "commands/system_folders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "commands/dedupe.h"
#include "commands/file_tree.h"
#include "commands/restore_duplicates.h"
#include "commands/scan_settings.h"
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
using twinsift::testing::hash_hex;
using twinsift::testing::read_file;
using twinsift::testing::same_file;

// Every file gets these bytes, so all of them form one duplicate group.
constexpr std::string_view kContent = "the same bytes in every copy";
// Every refusal for a system folder, from dedupe or restore, must carry this text in its message.
constexpr std::string_view kRefusedText = "system folder the scan never enters";

TEST(SystemFolders, NamesTheFoldersTheScanNeverEnters) {
  // Default-constructed, so it judges the real root rather than a scratch one.
  const SystemFolders folders;
  struct Case {
    const char* path;
    bool inside;
  };
  // The false cases share a prefix but not a whole component (/etcetera, /usrdata, /var/library),
  // sit under an ordinary folder (/home/me/etc), or are relative, so none may match.
  const Case cases[] = {
      {"/etc/passwd", true},
      {"/etc", true},
      {"/etc/cron.d/job", true},
      {"/usr/bin/env", true},
      {"/usr", true},
      {"/proc/self/status", true},
      {"/sys/kernel", true},
      {"/dev/sda", true},
      {"/run/user/1000/x", true},
      {"/boot/vmlinuz", true},
      {"/snap/core/x", true},
      {"/var/lib/dpkg/status", true},
      {"/swapfile", true},
      {"/swap.img", true},
      {"/etcetera/file", false},
      {"/home/me/etc/file", false},
      {"/usrdata/file", false},
      {"/var/library/file", false},
      {"/var/log/syslog", false},
      {"/home/me/swapfile", false},
      {"/tmp/x/usr/file", false},
      {"relative/etc/file", false},
  };
  // The path is streamed so a failing case names itself.
  for (const Case& c : cases) EXPECT_EQ(folders.contain(c.path), c.inside) << c.path;
}

TEST(SystemFolders, AreTheScansOwnExclusions) {
  // Each system folder's pattern is among the scan's exclusions, so the two cannot part.
  const std::vector<std::string> excluded = default_exclusions();
  // The match is exact string equality, so a pattern spelt even slightly differently in the
  // exclusions fails here.
  for (const std::string& pattern : system_folder_patterns()) {
    EXPECT_NE(std::find(excluded.begin(), excluded.end(), pattern), excluded.end()) << pattern;
  }
}

// A scratch folder standing for "/": its etc/, usr/ and proc/ are system folders for the
// commands given SystemFolders(root), and home/ holds the user's files.
class ConfinedCommands : public ::testing::Test {
 protected:
  // Under the temporary folder's final path: a path resolved into root/etc must read so.
  ConfinedCommands()
      : root_("confined", fs::canonical(fs::temp_directory_path())),
        folders_(root_.path().string()) {
    // The nested folders put files one level below each system folder, and home/me is the ordinary
    // side.
    for (const char* folder : {"etc/cron.d", "usr/share", "proc/1", "home/me"}) {
      fs::create_directories(root_.path() / folder);
    }
    // A link that looks ordinary as text but resolves into etc/, so checks that go by the spelling
    // alone would let it through.
    fs::create_directory_symlink(root_.path() / "etc", root_.path() / "home/me/to-etc");
  }

  // Returns the absolute path of a name relative to the scratch root.
  std::string at(const std::string& relative) const { return root_.at(relative); }
  void write(const std::string& relative) { root_.write(relative, kContent); }

  // A real deletion of home/me/kept.txt and the given copies of it there, for restores to work on.
  DedupeResult deduplicate(const std::vector<std::string>& copies) {
    write("home/me/kept.txt");
    for (const std::string& copy : copies) write(copy);
    // Passing folders_ makes the scratch root's etc/, usr/ and proc/ count; without it only the
    // real system folders would.
    DedupeResult run =
        dedupe({group_for(root_, "home/me/kept.txt", copies, kContent)},
               platform::native_file_operations(), default_journal_folder(), folders_);
    // Every copy must be linked, so each restore test starts from a complete deletion record.
    EXPECT_EQ(run.groups[0].linked.size(), copies.size());
    return run;
  }

  // Declared before folders_ because members are built in declaration order, and folders_ is built
  // from root_.path().
  twinsift::testing::ScratchDir root_;
  SystemFolders folders_;
};

TEST_F(ConfinedCommands, DedupeRefusesEveryCopyInASystemFolder) {
  struct Case {
    std::string copy;     // written as it is named
    std::string as_sent;  // the path the group names
    std::uint64_t reason;
  };
  const std::uint64_t refused = reason_code(DedupeReason::kInSystemFolder);
  // The last two copies really sit in etc/ but are sent through the link or through "..", so only
  // the resolved path shows they are refused.
  const Case cases[] = {
      {"etc/dup.txt", "etc/dup.txt", refused},
      {"usr/share/dup.txt", "usr/share/dup.txt", refused},
      {"proc/1/dup.txt", "proc/1/dup.txt", refused},
      {"etc/cron.d/dup.txt", "home/me/to-etc/cron.d/dup.txt", refused},  // resolves into etc/
      {"etc/dots.txt", "home/me/../../etc/dots.txt", refused},           // ".." into etc/
  };
  // The ordinary copy must still be linked, showing that refusals fall on single files and do not
  // stop the group.
  write("home/me/kept.txt");
  write("home/me/ordinary.txt");
  DuplicateGroup group = group_for(root_, "home/me/kept.txt", {"home/me/ordinary.txt"}, kContent);
  for (const Case& c : cases) {
    write(c.copy);
    // The group names each copy as sent, which may differ from where it was written.
    group.files.push_back(at(c.as_sent));
  }

  const DedupeResult result =
      dedupe({group}, platform::native_file_operations(), default_journal_folder(), folders_);

  ASSERT_EQ(result.groups.size(), 1u);
  const DedupeFileGroup& entry = result.groups[0];
  ASSERT_EQ(entry.linked.size(), 1u);
  EXPECT_EQ(entry.linked[0].path, at("home/me/ordinary.txt"));
  EXPECT_TRUE(same_file(at("home/me/ordinary.txt"), at("home/me/kept.txt")));
  // One error per case, and the loop below pairs errors[i] with cases[i], so errors must keep the
  // group's order.
  ASSERT_EQ(entry.errors.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const FailedResult& failure = entry.errors[i];
    // The reported path is the one sent, not the resolved one.
    EXPECT_EQ(failure.path, at(c.as_sent));
    EXPECT_EQ(failure.reason, c.reason) << c.as_sent;
    EXPECT_THAT(failure.reason_msg, HasSubstr(kRefusedText));
    EXPECT_THAT(failure.reason_msg, HasSubstr(at(c.as_sent)));
    // A refused copy is neither linked nor changed in content.
    EXPECT_FALSE(same_file(at(c.copy), at("home/me/kept.txt"))) << c.as_sent;
    EXPECT_EQ(read_file(at(c.copy)), kContent);
  }
}

TEST_F(ConfinedCommands, DedupeRefusesAGroupWhoseKeptCopyIsInASystemFolder) {
  // The kept copy is named directly and then through the link; both passes lead to the same file
  // in etc/.
  for (const char* kept : {"etc/kept.txt", "home/me/to-etc/kept.txt"}) {
    SCOPED_TRACE(kept);
    write("etc/kept.txt");
    write("home/me/copy.txt");
    const DuplicateGroup group = group_for(root_, kept, {"home/me/copy.txt"}, kContent);

    const DedupeResult result =
        dedupe({group}, platform::native_file_operations(), default_journal_folder(), folders_);

    ASSERT_EQ(result.groups.size(), 1u);
    // With the kept copy refused, not even the ordinary copy is linked.
    EXPECT_THAT(result.groups[0].linked, IsEmpty());
    // One error for the whole group, not one per copy.
    ASSERT_EQ(result.groups[0].errors.size(), 1u);
    const FailedResult& failure = result.groups[0].errors[0];
    EXPECT_EQ(failure.reason, reason_code(DedupeReason::kKeptCopyInSystemFolder));
    EXPECT_EQ(failure.path, at(kept));
    EXPECT_THAT(failure.reason_msg, HasSubstr(kRefusedText));
    EXPECT_FALSE(same_file(at("home/me/copy.txt"), at("etc/kept.txt")));
  }
}

// The real system folders: refused before any call could change them. Changes there are made to
// fail as well, so that not even a faulty build could write to them.
TEST(SystemFoldersOfThisSystem, DedupeNeverTouchesThem) {
  twinsift::testing::ScratchDir dir("confined-real");
  // The kept copy gets the same bytes as /etc/passwd, so the group is a true duplicate set.
  dir.write("kept.txt", read_file("/etc/passwd"));
  fs::create_directory_symlink("/etc", dir.path() / "to-etc");
  FaultyFileOperations files(platform::native_file_operations());
  for (const char* path : {"/etc/passwd", "/usr/bin/env"}) {
    // Renames of the real files and links from kept.txt fail with EPERM, as a second guard behind
    // the refusal itself.
    files.fail(CallSite{FileOperation::kRenameNoReplace, path}, EPERM);
    files.fail(CallSite{FileOperation::kHardLink, dir.at("kept.txt")}, EPERM);
  }
  DuplicateGroup group = group_for(dir, "kept.txt", {}, read_file("/etc/passwd"));
  // Replaces the group's paths with absolute ones, one of them reaching /etc through the scratch
  // link.
  group.files = {"/etc/passwd", dir.at("to-etc/passwd"), "/usr/bin/env"};

  // Given no SystemFolders, so the expected refusals come from the real system folders.
  const DedupeResult result = dedupe({group}, files, default_journal_folder());

  ASSERT_EQ(result.groups[0].errors.size(), 3u);
  for (const FailedResult& failure : result.groups[0].errors) {
    EXPECT_EQ(failure.reason, reason_code(DedupeReason::kInSystemFolder)) << failure.path;
  }
  // The zero counts show the refusals came before any call, not from the injected failures.
  EXPECT_EQ(files.call_count(FileOperation::kRenameNoReplace), 0);
  EXPECT_EQ(files.call_count(FileOperation::kHardLink), 0);
  EXPECT_EQ(files.call_count(FileOperation::kLease), 0);
}

TEST_F(ConfinedCommands, RestoreRefusesSystemFoldersAndPathsNoRecordNames) {
  const DedupeResult run = deduplicate({"home/me/a.txt"});
  ASSERT_EQ(run.groups[0].linked.size(), 1u);
  // The set of paths the deletion record allows a restore to touch.
  const RecordedPaths recorded = recorded_paths_of(run.groups);

  // The recorded group with made-up linked paths added, as a page of someone else's might send.
  struct Case {
    std::string as_sent;
    std::uint64_t reason;
  };
  const std::uint64_t in_system = reason_code(RestoreReason::kInSystemFolder);
  const std::uint64_t not_recorded = reason_code(RestoreReason::kNotRecorded);
  // No case is in the record, yet those in system folders get kInSystemFolder, not kNotRecorded,
  // so the system folder check must win.
  const Case cases[] = {
      {"etc/cron.d/job", in_system},
      {"usr/share/new.txt", in_system},
      {"proc/1/new", in_system},
      {"home/me/to-etc/cron.d/job2", in_system},  // a new name that resolves into etc/
      {"home/me/new.txt", not_recorded},          // an ordinary path, not in any record
      {"home/me/missing/new.txt", not_recorded},  // nor in a folder that is not there
  };
  // A copy of the recorded group; the made-up entries are added to it.
  DedupeFileGroup sent = run.groups[0];
  for (const Case& c : cases) {
    // Each made-up entry copies the real linked entry and changes only its path.
    DeleteResult made_up = sent.linked[0];
    made_up.path = at(c.as_sent);
    sent.linked.push_back(made_up);
  }

  const RestoreResult result = restore_duplicates(
      {sent}, recorded, platform::native_file_operations(), default_journal_folder(), folders_);

  // Only the made-up paths fail; the recorded home/me/a.txt adds no error.
  ASSERT_EQ(result.errors.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(result.errors[i].path, at(c.as_sent));
    EXPECT_EQ(result.errors[i].reason, c.reason) << c.as_sent;
    EXPECT_THAT(result.errors[i].reason_msg, HasSubstr(at(c.as_sent)));
    // The expected text depends on which refusal the case expects.
    EXPECT_THAT(result.errors[i].reason_msg,
                HasSubstr(c.reason == in_system ? std::string(kRefusedText)
                                                : "is not a path any recorded deletion linked"));
    // symlink_status also counts a dangling link as present, so nothing at all may be left at a
    // refused name.
    EXPECT_FALSE(fs::exists(fs::symlink_status(at(c.as_sent)))) << c.as_sent;
  }
  // Nothing written in the system folders, not even a backup.
  EXPECT_THAT(twinsift::testing::entries(at("etc/cron.d")), IsEmpty());
  EXPECT_THAT(twinsift::testing::entries(at("usr/share")), IsEmpty());
  // The recorded path is restored as ever; the group stays in the history for its refusals.
  ASSERT_EQ(result.restored_groups.size(), 1u);
  // Only the recorded path is restored, and it becomes a copy of its own.
  EXPECT_EQ(result.restored_groups[0].restored_files,
            std::vector<std::string>{at("home/me/a.txt")});
  EXPECT_FALSE(same_file(at("home/me/a.txt"), at("home/me/kept.txt")));
  // processed_groups gets a group's hash only when it ends without refusals, as the next test
  // shows.
  EXPECT_THAT(result.processed_groups, IsEmpty());
}

TEST_F(ConfinedCommands, RestoreRecreatesAMissingPathTheRecordNames) {
  const DedupeResult run = deduplicate({"home/me/a.txt", "home/me/b.txt"});
  ASSERT_EQ(run.groups[0].linked.size(), 2u);
  // Both a linked path and the kept copy gone: the record names them, so they come back.
  fs::remove(at("home/me/a.txt"));
  fs::remove(at("home/me/kept.txt"));

  const RestoreResult result =
      restore_duplicates(run.groups, recorded_paths_of(run.groups),
                         platform::native_file_operations(), default_journal_folder(), folders_);

  // A missing path the record names is made again rather than reported.
  EXPECT_THAT(result.errors, IsEmpty());
  for (const char* path : {"home/me/kept.txt", "home/me/a.txt", "home/me/b.txt"}) {
    EXPECT_EQ(read_file(at(path)), kContent) << path;
  }
  // With no errors the group is done, so its hash is listed as processed.
  EXPECT_EQ(result.processed_groups, std::vector<std::string>{run.groups[0].hash});
}

TEST_F(ConfinedCommands, RestoreRefusesAGroupWhoseKeptCopyIsRefused) {
  const DedupeResult run = deduplicate({"home/me/a.txt"});
  ASSERT_EQ(run.groups[0].linked.size(), 1u);
  struct Case {
    std::string original;
    std::uint64_t reason;
  };
  // A kept copy in a system folder, whether named directly or through the link, beats the record
  // check; an ordinary path outside the record gets kNotRecorded.
  const Case cases[] = {
      {"etc/cron.d/kept", reason_code(RestoreReason::kInSystemFolder)},
      {"home/me/to-etc/kept", reason_code(RestoreReason::kInSystemFolder)},
      {"home/me/unrecorded-kept.txt", reason_code(RestoreReason::kNotRecorded)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.original);
    // A fresh copy on each pass, with only the kept path changed.
    DedupeFileGroup sent = run.groups[0];
    sent.original = at(c.original);

    const RestoreResult result =
        restore_duplicates({sent}, recorded_paths_of(run.groups),
                           platform::native_file_operations(), default_journal_folder(), folders_);

    // One error for the whole group; its linked paths are not reported one by one.
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].reason, c.reason);
    EXPECT_EQ(result.errors[0].path, at(c.original));
    EXPECT_THAT(result.restored_groups, IsEmpty());
    EXPECT_THAT(result.processed_groups, IsEmpty());
    // Nothing is made at the refused kept path.
    EXPECT_FALSE(fs::exists(fs::symlink_status(at(c.original))));
    // The linked path is left linked: nothing of the group was touched.
    EXPECT_TRUE(same_file(at("home/me/a.txt"), at("home/me/kept.txt")));
  }
}

// A made-up group naming a new file in the real /etc: refused before any call could make it,
// even when the record names the path; making it is made to fail too, for a faulty build.
TEST(SystemFoldersOfThisSystem, RestoreNeverWritesThere) {
  twinsift::testing::ScratchDir dir("confined-real");
  dir.write("kept.txt", kContent);
  fs::create_directory_symlink("/etc", dir.path() / "to-etc");
  // A random name keeps clear of real entries in /etc/cron.d and of anything a rerun could meet.
  const std::string name = "twinsift-never-" + std::to_string(std::random_device{}());
  const std::string direct = "/etc/cron.d/" + name;
  const std::string through_link = dir.at("to-etc/" + name);
  FaultyFileOperations files(platform::native_file_operations());
  // Copies from kept.txt and renames to each candidate name are made to fail, including one
  // straight in /etc.
  for (const std::string& path : {direct, through_link, "/etc/" + name}) {
    files.fail(CallSite{FileOperation::kCopyFile, dir.at("kept.txt")}, EPERM);
    files.fail(CallSite{FileOperation::kRenameNoReplace, path}, EPERM);
  }
  DedupeFileGroup group;
  group.extension = "txt";
  group.original = dir.at("kept.txt");
  group.hash = hash_hex(kContent);
  // Two linked entries, one direct and one through the scratch link into /etc.
  for (const std::string& path : {direct, through_link}) {
    group.linked.push_back(DeleteResult{group.original, path, platform::LocalDateTime{}, "txt",
                                        kContent.size(), std::nullopt});
  }
  // The record comes from the group itself, so both paths are recorded and only the system folder
  // check can refuse them.
  RecordedPaths recorded = recorded_paths_of({group});

  // Neither SystemFolders nor a journal folder is passed, so the real system folders decide.
  const RestoreResult result = restore_duplicates({group}, recorded, files);

  ASSERT_EQ(result.errors.size(), 2u);
  for (const FailedResult& failure : result.errors) {
    EXPECT_EQ(failure.reason, reason_code(RestoreReason::kInSystemFolder)) << failure.path;
  }
  // No copy or rename was even tried.
  EXPECT_EQ(files.call_count(FileOperation::kCopyFile), 0);
  EXPECT_EQ(files.call_count(FileOperation::kRenameNoReplace), 0);
  // Nothing was left in /etc under the random name.
  EXPECT_FALSE(fs::exists(direct));
  EXPECT_FALSE(fs::exists("/etc/" + name));
}

}  // namespace
}  // namespace twinsift::commands
