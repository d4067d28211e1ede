// What deletion, restore and settling make durable before they say so: a journal goes, and a
// group's done line is written, only once the drive has confirmed the folders their changes are
// in; changes a failing drive did not confirm are never answered as done, and a later settling
// or start finds them on the disk. The failing drive is FaultyFileOperations answering EIO to
// sync_folder, as a drive whose writes fail does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/backup_journal.h"
#include "commands/backup_name.h"
#include "commands/dedupe.h"
#include "commands/file_tree.h"
#include "commands/journal_lines.h"
#include "commands/linked_paths_record.h"
#include "commands/pending_runs.h"
#include "commands/restore_duplicates.h"
#include "json/json_write.h"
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
using twinsift::testing::journals_in;
using twinsift::testing::read_file;
using twinsift::testing::same_file;
using twinsift::testing::ScratchDir;
using Text = std::optional<std::string>;

// More syncs of one folder than any call here makes: the drive keeps failing.
constexpr int kSyncsOfAFailingDrive = 8;

// A folder whose path has no link in it, so that a fault chosen by path meets the calls.
ScratchDir resolved_scratch_dir(std::string_view purpose) {
  return ScratchDir(purpose, fs::canonical(fs::temp_directory_path()));
}

void fail_every_sync(FaultyFileOperations& files, const std::string& folder) {
  for (int nth = 1; nth <= kSyncsOfAFailingDrive; ++nth) {
    files.fail({FileOperation::kSyncFolder, folder, nth}, EIO);
  }
}

Text content_at(const std::string& path) {
  if (!fs::exists(fs::symlink_status(path))) return std::nullopt;
  return read_file(path);
}

void put(const std::string& path, const Text& content) {
  if (content) std::ofstream(path, std::ios::binary) << *content;
}

std::uint64_t link_count(const std::string& path) {
  const Result<platform::FileStatus> status = platform::file_status(path, false);
  return status ? status->link_count : 0;
}

// The groups that have a done line in the journal's text.
std::set<std::uint64_t> done_groups(const std::string& journal) {
  std::set<std::uint64_t> done;
  std::istringstream lines(read_file(journal));
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_object() && value.contains("done"))
      done.insert(value["done"].get<std::uint64_t>());
  }
  return done;
}

// ---- Settling removes a journal only once the drive confirmed what settled it ----

enum class Settling { kByItsOwner, kByALaterCall, kAtStart };

struct ConfirmCase {
  const char* what;
  Text path_before, backup_before;
  bool path_in_other_folder;  // the path lies in another folder than its backup
  bool path_folder_fails;     // the folder whose sync fails is the path's, else the backup's
  Text path_after, backup_after;
};

TEST(JournalDurability, JournalStaysUntilTheFoldersOfItsEntriesAreSynced) {
  const ConfirmCase cases[] = {
      {"moved back", std::nullopt, "data", false, false, "data", std::nullopt},
      {"backup removed beside the same content", "data", "data", false, false, "data",
       std::nullopt},
      {"backup already gone", "data", std::nullopt, false, false, "data", std::nullopt},
      {"moved back into another folder, whose sync fails", std::nullopt, "data", true, true, "data",
       std::nullopt},
      {"moved back out of a folder whose sync fails", std::nullopt, "data", true, false, "data",
       std::nullopt},
  };
  const struct {
    const char* what;
    Settling settling;
  } settlings[] = {{"by its owner", Settling::kByItsOwner},
                   {"by a later call", Settling::kByALaterCall},
                   {"at start", Settling::kAtStart}};
  const ScratchDir dir = resolved_scratch_dir("journal-durability");
  int index = 0;
  for (const auto& settling : settlings) {
    for (const ConfirmCase& c : cases) {
      SCOPED_TRACE(std::string(settling.what) + ": " + c.what);
      const fs::path folder = dir.path() / ("case" + std::to_string(index++));
      const fs::path path_folder = c.path_in_other_folder ? folder / "elsewhere" : folder;
      fs::create_directories(path_folder);
      const std::string journals = (folder / "journal").string();
      const std::string path = (path_folder / "photo.jpg").string();
      const std::string backup = backup_name((folder / "photo.jpg").string());
      put(path, c.path_before);
      put(backup, c.backup_before);
      JournalEntry entry{1, path, backup, path, 0, 0, std::nullopt};
      const Result<platform::FileStatus> moved =
          platform::file_status(c.backup_before ? backup : folder.string(), false);
      ASSERT_TRUE(moved.ok());
      entry.device = moved->device;
      entry.inode = c.backup_before ? moved->inode : 1;  // a file long gone when no backup

      Result<BackupJournal> journal = BackupJournal::create(journals, JournalCommand::kRestore);
      ASSERT_TRUE(journal.ok()) << journal.error().message;
      ASSERT_TRUE(journal->record({}, {entry}).ok());
      const std::string journal_path = journal->path();
      const std::string failing = c.path_folder_fails ? path_folder.string() : folder.string();
      FaultyFileOperations files(platform::native_file_operations());
      fail_every_sync(files, failing);

      SettleReport report;
      if (settling.settling == Settling::kByItsOwner) {
        report = journal->settle(files);
      } else {
        journal->release();
        if (settling.settling == Settling::kByALaterCall) {
          report = settle_journals(journals, files);
        } else {
          EXPECT_THAT(settle_at_start(journals, files, &report), IsEmpty());
        }
      }

      // What settled the entry is done on the disk, but not confirmed: the journal stays.
      EXPECT_GE(files.call_count(FileOperation::kSyncFolder), 1);
      EXPECT_EQ(content_at(path), c.path_after);
      EXPECT_EQ(content_at(backup), c.backup_after);
      EXPECT_EQ(report.entries_waiting, 1u);
      EXPECT_EQ(report.journals_settled, 0u);
      EXPECT_EQ(report.journals_kept, 1u);
      ASSERT_EQ(report.waiting.size(), 1u);
      EXPECT_EQ(report.waiting[0].path, path);
      EXPECT_EQ(report.waiting[0].backup, backup);
      ASSERT_FALSE(report.messages.empty());
      EXPECT_THAT(report.messages.back(), HasSubstr("did not confirm"));
      EXPECT_THAT(report.messages.back(), HasSubstr(failing));
      EXPECT_THAT(report.messages.back(), HasSubstr("Input/output error"));
      EXPECT_TRUE(fs::exists(journal_path));

      // The drive answers again: the next settling confirms the entry and the journal goes.
      const SettleReport later = settle_journals(journals, platform::native_file_operations());
      EXPECT_EQ(later.entries_waiting, 0u);
      EXPECT_EQ(later.journals_settled, 1u);
      EXPECT_FALSE(fs::exists(journal_path));
      EXPECT_EQ(content_at(path), c.path_after);
      EXPECT_EQ(content_at(backup), c.backup_after);
    }
  }
}

// ---- A deletion's done lines follow the sync of its groups' folders ----

TEST(DedupeDurability, AGroupsDoneLineIsWrittenOnlyOnceItsFolderIsSynced) {
  const ScratchDir dir = resolved_scratch_dir("dedupe-done-lines");
  const std::string journals = dir.at("data/journal");
  std::vector<DuplicateGroup> groups;
  for (int g = 0; g < 2; ++g) {
    const std::string folder = "g" + std::to_string(g);
    fs::create_directories(dir.path() / folder / "copies");
    const std::string content = "content of group " + std::to_string(g);
    dir.write(folder + "/kept.dat", content);
    dir.write(folder + "/copies/copy.dat", content);
    groups.push_back(group_for(dir, folder + "/kept.dat", {folder + "/copies/copy.dat"}, content));
  }
  FaultyFileOperations files(platform::confined_file_operations());
  std::mutex mutex;
  // For each group, when its copies' folder was synced: whether its copy was linked by then,
  // and whether its done line was in the journal already.
  std::map<std::uint64_t, std::pair<bool, bool>> at_sync;
  for (std::uint64_t g = 0; g < groups.size(); ++g) {
    files.after({FileOperation::kSyncFolder, dir.at("g" + std::to_string(g) + "/copies")}, [&, g] {
      const std::vector<std::string> journal = journals_in(journals);
      const bool linked = same_file(groups[g].path, groups[g].files[0]);
      const bool done = journal.size() == 1 && done_groups(journal[0]).contains(g);
      const std::lock_guard lock(mutex);
      at_sync[g] = {linked, done};
    });
  }

  const DedupeResult result = dedupe(groups, files, journals);

  ASSERT_EQ(at_sync.size(), groups.size()) << "each group's folder must be synced";
  for (const auto& [g, state] : at_sync) {
    SCOPED_TRACE(g);
    EXPECT_TRUE(state.first) << "the sync comes after the group's change";
    EXPECT_FALSE(state.second) << "the done line comes after the sync";
    EXPECT_EQ(result.groups[g].linked.size(), 1u);
  }
  const std::vector<std::string> journal = journals_in(journals);
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(done_groups(journal[0]), (std::set<std::uint64_t>{0, 1}));
  run_recorded(result.run_id);
  EXPECT_THAT(journals_in(journals), IsEmpty());
}

// ---- Changes the drive did not confirm ----

TEST(DedupeDurability, LinksTheDriveDidNotConfirmAreFailuresAndTheNextStartRecordsThem) {
  const ScratchDir dir = resolved_scratch_dir("dedupe-unconfirmed");
  const std::string journals = dir.at("data/journal");
  const std::string content = "bytes on a failing drive";
  const std::string confirmed_content = "bytes on a sound drive";
  fs::create_directories(dir.path() / "failing");
  fs::create_directories(dir.path() / "sound");
  dir.write("failing/kept.dat", content);
  dir.write("failing/copy.dat", content);
  dir.write("sound/kept.dat", confirmed_content);
  dir.write("sound/copy.dat", confirmed_content);
  const std::vector<DuplicateGroup> groups{
      group_for(dir, "failing/kept.dat", {"failing/copy.dat"}, content),
      group_for(dir, "sound/kept.dat", {"sound/copy.dat"}, confirmed_content)};
  const std::string copy = dir.at("failing/copy.dat");
  FaultyFileOperations files(platform::confined_file_operations());
  fail_every_sync(files, dir.at("failing"));

  const DedupeResult result = dedupe(groups, files, journals);

  // The link was made, and shows; but the drive did not confirm it, so it is not claimed.
  EXPECT_TRUE(same_file(groups[0].path, copy));
  const DedupeFileGroup& failing = result.groups[0];
  EXPECT_THAT(failing.linked, IsEmpty());
  EXPECT_EQ(failing.space_saved, 0u);
  ASSERT_EQ(failing.errors.size(), 1u);
  EXPECT_EQ(failing.errors[0].path, copy);
  EXPECT_EQ(failing.errors[0].original, groups[0].path);
  EXPECT_EQ(failing.errors[0].reason, reason_code(DedupeReason::kNotConfirmed));
  EXPECT_EQ(failing.errors[0].reason, 29u);
  EXPECT_EQ(failing.errors[0].hash, groups[0].hash);
  EXPECT_THAT(failing.errors[0].reason_msg, HasSubstr("did not confirm"));
  EXPECT_THAT(failing.errors[0].reason_msg, HasSubstr("Input/output error"));
  // The other group's drive confirmed it.
  ASSERT_EQ(result.groups[1].linked.size(), 1u);
  EXPECT_THAT(result.groups[1].errors, IsEmpty());
  EXPECT_EQ(result.space_saved, result.groups[1].space_saved);
  EXPECT_GT(result.space_saved, 0u);
  ASSERT_FALSE(result.run_id.empty());

  std::vector<std::string> journal = journals_in(journals);
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(done_groups(journal[0]), std::set<std::uint64_t>{1});
  // The page stores the run as answered; the journal stays for the unconfirmed group.
  run_recorded(result.run_id, files);
  journal = journals_in(journals);
  ASSERT_EQ(journal.size(), 1u);

  // The next start finds the link on the disk and adds the group to the run.
  const std::vector<LeftRun> runs = settle_at_start(journals, platform::native_file_operations());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].run.run_id, result.run_id);
  EXPECT_EQ(runs[0].groups, std::vector<std::uint64_t>{0});
  ASSERT_EQ(runs[0].run.groups.size(), 1u);
  EXPECT_EQ(runs[0].run.groups[0].original, groups[0].path);
  ASSERT_EQ(runs[0].run.groups[0].linked.size(), 1u);
  EXPECT_EQ(runs[0].run.groups[0].linked[0].path, copy);
  EXPECT_EQ(runs[0].run.space_saved, content.size());
  const Result<RecordedPaths> trusted =
      linked_paths_of_runs(linked_paths_record_beside(journals), {result.run_id});
  ASSERT_TRUE(trusted.ok()) << trusted.error().message;
  EXPECT_TRUE(trusted->contains(copy));

  ASSERT_TRUE(
      mark_recorded(runs[0].journal, runs[0].groups, platform::native_file_operations()).ok());
  EXPECT_THAT(journals_in(journals), IsEmpty());
}

// A folder its path no longer reaches (moved away, or swapped for a symbolic link by another user
// of a shared folder) cannot be synced by that path; the drive did not fail, so the link stands.
TEST(DedupeDurability, AFolderThePathNoLongerReachesIsNoDriveFailure) {
  for (const int code : {ENOENT, ELOOP, EACCES}) {
    SCOPED_TRACE(code);
    const ScratchDir dir = resolved_scratch_dir("dedupe-unreached");
    const std::string content = "bytes in a folder that moved";
    fs::create_directories(dir.path() / "moved");
    dir.write("moved/kept.dat", content);
    dir.write("moved/copy.dat", content);
    const std::vector<DuplicateGroup> groups{
        group_for(dir, "moved/kept.dat", {"moved/copy.dat"}, content)};
    FaultyFileOperations files(platform::confined_file_operations());
    for (int nth = 1; nth <= 4; ++nth) {
      files.fail({FileOperation::kSyncFolder, dir.at("moved"), nth}, code);
    }

    const DedupeResult result = dedupe(groups, files, dir.at("data/journal"));

    ASSERT_EQ(result.groups[0].linked.size(), 1u);
    EXPECT_THAT(result.groups[0].errors, IsEmpty());
    EXPECT_TRUE(same_file(groups[0].path, dir.at("moved/copy.dat")));
  }
}

TEST(RestoreDurability, RestoreTheDriveDidNotConfirmStaysInTheHistoryAndIsSettledLater) {
  const ScratchDir dir = resolved_scratch_dir("restore-unconfirmed");
  const std::string content = "restored on a failing drive";
  fs::create_directories(dir.path() / "files");
  for (const char* name : {"files/kept.txt", "files/a.txt", "files/b.txt"}) {
    dir.write(name, content);
  }
  const DedupeResult deleted =
      dedupe({group_for(dir, "files/kept.txt", {"files/a.txt", "files/b.txt"}, content)},
             platform::confined_file_operations(), dir.at("data/journal"));
  ASSERT_EQ(deleted.groups[0].linked.size(), 2u);
  run_recorded(deleted.run_id);
  const DedupeFileGroup& group = deleted.groups[0];
  const std::string journals = dir.at("restore-data/journal");
  FaultyFileOperations files(platform::confined_file_operations());
  fail_every_sync(files, dir.at("files"));

  const RestoreResult result =
      restore_duplicates(deleted.groups, recorded_paths_of(deleted.groups), files, journals);

  EXPECT_THAT(result.processed_groups, IsEmpty());
  EXPECT_THAT(result.restored_groups, IsEmpty());
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].path, group.original);
  EXPECT_EQ(result.errors[0].reason, reason_code(RestoreReason::kNotConfirmed));
  EXPECT_EQ(result.errors[0].reason, 9u);
  EXPECT_EQ(result.errors[0].hash, group.hash);
  EXPECT_THAT(result.errors[0].reason_msg, HasSubstr("did not confirm"));
  const std::vector<std::string> journal = journals_in(journals);
  ASSERT_EQ(journal.size(), 1u);

  // With the drive answering again, the next settling finds every path restored.
  const SettleReport later = settle_journals(journals, platform::native_file_operations());
  EXPECT_EQ(later.journals_settled, 1u);
  EXPECT_EQ(later.entries_waiting, 0u);
  EXPECT_THAT(journals_in(journals), IsEmpty());
  for (const char* name : {"files/kept.txt", "files/a.txt", "files/b.txt"}) {
    EXPECT_EQ(content_at(dir.at(name)), content) << name;
    EXPECT_EQ(link_count(dir.at(name)), 1u) << name;
  }
  EXPECT_EQ(twinsift::testing::entries(dir.path() / "files"),
            (std::vector<std::string>{"a.txt", "b.txt", "kept.txt"}));

  // The group stayed in the history; restoring it again finds nothing left to do.
  const RestoreResult again = restore_duplicates(deleted.groups, recorded_paths_of(deleted.groups),
                                                 platform::confined_file_operations(), journals);
  EXPECT_THAT(again.errors, IsEmpty());
  EXPECT_EQ(again.processed_groups, std::vector<std::string>{group.hash});
}

// ---- The deletion says when its own record could not be written ----

TEST(DedupeDurability, RecordErrorSaysWhenTheLinkedPathsCannotBeRecorded) {
  const struct {
    const char* what;
    bool record_blocked;  // a folder stands where the record of linked paths belongs
  } cases[] = {{"record written", false}, {"record blocked by a folder", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchDir dir = resolved_scratch_dir("dedupe-record-error");
    const std::string journals = dir.at("data/journal");
    const std::string record = linked_paths_record_beside(journals);
    if (c.record_blocked) fs::create_directories(record);
    const std::string content = "a run whose record may fail";
    dir.write("kept.dat", content);
    dir.write("copy.dat", content);

    const DedupeResult result = dedupe({group_for(dir, "kept.dat", {"copy.dat"}, content)},
                                       platform::confined_file_operations(), journals);

    // The copies were linked either way; only the record differs.
    ASSERT_EQ(result.groups[0].linked.size(), 1u);
    EXPECT_TRUE(same_file(dir.at("kept.dat"), dir.at("copy.dat")));
    ASSERT_FALSE(result.run_id.empty());
    const std::string text = json::json_text(result);
    if (c.record_blocked) {
      ASSERT_TRUE(result.record_error.has_value());
      EXPECT_THAT(*result.record_error, HasSubstr(record));
      EXPECT_THAT(text, HasSubstr("\"record_error\":\""));
    } else {
      EXPECT_EQ(result.record_error, std::nullopt);
      EXPECT_THAT(text, HasSubstr("\"record_error\":null"));
      const Result<RecordedPaths> trusted = linked_paths_of_runs(record, {result.run_id});
      ASSERT_TRUE(trusted.ok()) << trusted.error().message;
      EXPECT_TRUE(trusted->contains(dir.at("copy.dat")));
    }
    run_recorded(result.run_id);
  }
}

}  // namespace
}  // namespace twinsift::commands
