// A file under a backup name, or one a journal entry that cannot be settled now still holds,
// waits to be put back by that settling: a deletion that linked it, or a restore that copied over
// it, could lose the only copy of its data. Both refuse it with their reason kWaitingBackup and
// leave it as it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/backup_journal.h"
#include "commands/backup_name.h"
#include "commands/dedupe.h"
#include "commands/file_tree.h"
#include "commands/journal_lines.h"
#include "commands/pending_runs.h"
#include "commands/restore_duplicates.h"
#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/testing/faulty_file_operations.h"

namespace twinsift::commands {
namespace {

namespace fs = std::filesystem;
using platform::testing::FaultyFileOperations;
using platform::testing::FileOperation;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using twinsift::testing::group_for;
using twinsift::testing::journal_header;
using twinsift::testing::journal_line;
using twinsift::testing::journals_in;
using twinsift::testing::read_file;
using twinsift::testing::same_file;
using twinsift::testing::ScratchDir;
using twinsift::testing::write_left_journal;

ScratchDir resolved_scratch_dir(std::string_view purpose) {
  return ScratchDir(purpose, fs::canonical(fs::temp_directory_path()));
}

// Leaves, in `journals`, the journal of a run cut short whose entry holds the file now at `path`
// and cannot be settled now: its backup name cannot be looked at (a failing drive). Answers the
// operations the next call runs with.
void leave_waiting_entry(const std::string& journals, const std::string& path,
                         FaultyFileOperations& files) {
  const Result<platform::FileStatus> found = platform::file_status(path, false);
  ASSERT_TRUE(found.ok()) << path;
  const std::string backup = backup_name(path);
  const JournalEntry entry{1, path, backup, path, found->device, found->inode, std::nullopt};
  write_left_journal(journals, journal_header("restore") + journal_line(entry));
  files.fail({FileOperation::kEntryStatus, backup}, EIO);
}

struct DedupeCase {
  const char* what;
  const char* kept;
  const char* copy;
  const char* held_by_entry;  // the file a waiting entry holds, if any
  const char* refused;        // the path answered with kWaitingBackup
};

TEST(WaitingBackups, DeletionLeavesFilesThatWaitAlone) {
  const DedupeCase cases[] = {
      {"copy under a backup name", "kept.dat", "copy..tmp-dedupe", nullptr, "copy..tmp-dedupe"},
      {"kept copy under a backup name", "kept..tmp-dedupe", "copy.dat", nullptr,
       "kept..tmp-dedupe"},
      {"copy held by a waiting entry", "kept.dat", "copy.dat", "copy.dat", "copy.dat"},
      {"kept copy held by a waiting entry", "kept.dat", "copy.dat", "kept.dat", "kept.dat"},
  };
  for (const DedupeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchDir dir = resolved_scratch_dir("waiting-dedupe");
    const std::string content = "data that waits to be put back";
    fs::create_directories(dir.path() / "files");
    const std::string kept = "files/" + std::string(c.kept);
    const std::string copy = "files/" + std::string(c.copy);
    dir.write(kept, content);
    dir.write(copy, content);
    const std::string journals = dir.at("data/journal");
    FaultyFileOperations files(platform::confined_file_operations());
    if (c.held_by_entry != nullptr) {
      leave_waiting_entry(journals, dir.at("files/" + std::string(c.held_by_entry)), files);
    }
    const std::vector<std::string> before = twinsift::testing::entries(dir.path() / "files");

    const DedupeResult result = dedupe({group_for(dir, kept, {copy}, content)}, files, journals);

    ASSERT_EQ(result.groups.size(), 1u);
    EXPECT_THAT(result.groups[0].linked, IsEmpty());
    ASSERT_EQ(result.groups[0].errors.size(), 1u);
    const FailedResult& failure = result.groups[0].errors[0];
    EXPECT_EQ(failure.path, dir.at("files/" + std::string(c.refused)));
    EXPECT_EQ(failure.reason, reason_code(DedupeReason::kWaitingBackup));
    EXPECT_EQ(failure.reason, 30u);
    EXPECT_THAT(failure.reason_msg, HasSubstr("waits under its backup name"));
    EXPECT_EQ(result.run_id, "");
    // Nothing moved, linked or named anew.
    EXPECT_FALSE(same_file(dir.at(kept), dir.at(copy)));
    EXPECT_EQ(read_file(dir.at(kept)), content);
    EXPECT_EQ(read_file(dir.at(copy)), content);
    EXPECT_EQ(twinsift::testing::entries(dir.path() / "files"), before);
    if (c.held_by_entry != nullptr) {
      EXPECT_GE(files.call_count(FileOperation::kEntryStatus), 1);
      EXPECT_EQ(journals_in(journals).size(), 1u) << "the entry still waits";
    }
  }
}

// The record of a group whose paths are links of its kept copy.
DedupeFileGroup linked_record(const ScratchDir& dir, const std::string& kept,
                              const std::vector<std::string>& linked, const std::string& content) {
  DedupeFileGroup group;
  group.extension = "txt";
  group.original = dir.at(kept);
  group.file_size = content.size();
  group.hash = twinsift::testing::hash_hex(content);
  for (const std::string& path : linked) {
    group.linked.push_back(DeleteResult{group.original, dir.at(path),
                                        platform::to_local_time(std::chrono::system_clock::now()),
                                        "txt", content.size(), std::nullopt});
  }
  return group;
}

struct RestoreCase {
  const char* what;
  std::vector<std::string> linked;     // the group's linked paths, links of kept.txt
  const char* held_by_entry;           // the file a waiting entry holds, if any
  std::vector<std::string> refused;    // the paths answered with kWaitingBackup
  std::vector<std::string> restored;   // the paths that get a copy of their own
  std::vector<std::string> untouched;  // the linked paths that stay links of kept.txt
};

TEST(WaitingBackups, RestoreLeavesTargetsThatWaitAlone) {
  const RestoreCase cases[] = {
      {"linked path under a backup name",
       {"a..tmp-dedupe", "b.txt"},
       nullptr,
       {"a..tmp-dedupe"},
       {"b.txt"},
       {"a..tmp-dedupe"}},
      // Without its kept copy nothing of the group is restored.
      {"kept copy held by a waiting entry",
       {"a.txt", "b.txt"},
       "kept.txt",
       {"kept.txt"},
       {},
       {"a.txt", "b.txt"}},
  };
  for (const RestoreCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchDir dir = resolved_scratch_dir("waiting-restore");
    const std::string content = "shared data of a waiting group";
    dir.write("kept.txt", content);
    for (const std::string& path : c.linked) fs::create_hard_link(dir.at("kept.txt"), dir.at(path));
    const std::string journals = dir.at("data/journal");
    FaultyFileOperations files(platform::confined_file_operations());
    if (c.held_by_entry != nullptr) {
      leave_waiting_entry(journals, dir.at(c.held_by_entry), files);
    }
    const std::vector<DedupeFileGroup> groups{linked_record(dir, "kept.txt", c.linked, content)};

    const RestoreResult result =
        restore_duplicates(groups, recorded_paths_of(groups), files, journals);

    EXPECT_THAT(result.processed_groups, IsEmpty());
    std::vector<std::string> refused;
    for (const FailedResult& failure : result.errors) {
      EXPECT_EQ(failure.reason, reason_code(RestoreReason::kWaitingBackup)) << failure.reason_msg;
      EXPECT_EQ(failure.reason, 10u);
      EXPECT_THAT(failure.reason_msg, HasSubstr("waits under its backup name"));
      refused.push_back(failure.path);
    }
    std::vector<std::string> expected;
    for (const std::string& path : c.refused) expected.push_back(dir.at(path));
    EXPECT_EQ(refused, expected);
    for (const std::string& path : c.untouched) {
      EXPECT_TRUE(same_file(dir.at("kept.txt"), dir.at(path))) << path;
    }
    for (const std::string& path : c.restored) {
      EXPECT_FALSE(same_file(dir.at("kept.txt"), dir.at(path))) << path;
      EXPECT_EQ(read_file(dir.at(path)), content) << path;
    }
    if (c.held_by_entry != nullptr) {
      EXPECT_EQ(journals_in(journals).size(), 1u) << "the entry still waits";
    }
  }
}

}  // namespace
}  // namespace twinsift::commands
