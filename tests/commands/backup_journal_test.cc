/*
 * Tests the backup journal: settling abandoned journals in a folder by comparing each entry with
 * what is on disk, and writing journals through BackupJournal. Most tests write a journal by hand
 * with kHeader and move_line, lay out users' files with put, run settle_journals, and then check
 * file contents, the report's counts and messages, and the warning records the fixture captures.
 * FaultyFileOperations injects system errors into chosen calls to show that such entries wait and
 * that a later settling finishes them. Threads sharing a folder or a journal check concurrency,
 * and a child process of this program holds a live journal until it is killed.
 */
#include "commands/backup_journal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/logging.h"
#include "commands/backup_name.h"
#include "commands/file_tree.h"
#include "platform/filesystem.h"
#include "platform/locked_file.h"
#include "platform/process.h"
#include "platform/testing/child_process.h"
#include "platform/testing/faulty_file_operations.h"

namespace twinsift::commands {
namespace {

namespace fs = std::filesystem;
using platform::testing::FaultyFileOperations;
using platform::testing::FileOperation;
using ::testing::HasSubstr;
using Text = std::optional<std::string>;

// Set only in the child process started by JournalOfAKilledWriterIsSettled, where it names the
// journal folder the child writes to.
constexpr const char* kChildVariable = "TWINSIFT_JOURNAL_CHILD";
// A complete version-2 header for journals written by hand. A header of another version, or one
// without its run id, makes settling leave the journal alone (see
// JournalsNotOfThisFormatAreLeftAlone).
constexpr const char* kHeader =
    "{\"journal\":2,\"command\":\"restore\",\"run_id\":\"00000000000000000000000000000001\","
    "\"date\":\"2026-12-15T08:00:00.000Z\"}\n";

// The parent sets kChildVariable only for its child, so a process that sees it is that child.
bool in_child_role() { return std::getenv(kChildVariable) != nullptr; }

// The entry of a file moved aside: its identity is the backup's when there is one, else the
// path's, else the drive of their folder's (so a missing backup is plainly gone).
JournalEntry entry(std::uint64_t group, const std::string& path, const std::string& backup) {
  // The sent path starts as the path itself, device and inode start at 0, and there is no
  // modification time.
  JournalEntry made{group, path, backup, path, 0, 0, std::nullopt};
  // The backup is tried first, so a backup that exists supplies the identity even when the path
  // exists too.
  for (const std::string& where : {backup, path}) {
    if (const Result<platform::FileStatus> found = platform::file_status(where, false); found) {
      made.device = found->device;
      made.inode = found->inode;
      return made;
    }
  }
  // When neither exists, only the backup folder's device is known and inode stays 0. Settling then
  // sees a backup missing from its own folder on its own drive, which counts as gone.
  if (const Result<platform::FileStatus> folder =
          platform::file_status(fs::path(backup).parent_path().string(), true);
      folder) {
    made.device = folder->device;
  }
  return made;
}

std::string move_line(const JournalEntry& made) {
  // ordered_json keeps the keys in the order the journal writes them. modified_ns is left out, as
  // for an entry that has none (compare the group 5 line in
  // RecordedEntriesAndDoneLinesReadBackAsWritten).
  nlohmann::ordered_json line;
  line["group"] = made.group;
  line["path"] = made.path;
  line["backup"] = made.backup;
  line["sent"] = made.sent;
  line["device"] = made.device;
  line["inode"] = made.inode;
  return line.dump() + "\n";
}

// The identity is read from disk at the time of the call, so the backup has to be in place
// beforehand for the identity to be the backup's.
std::string move_line(std::uint64_t group, const std::string& path, const std::string& backup) {
  return move_line(entry(group, path, backup));
}

// The same line finish writes for a group, as {"done":3} shows in
// RecordedEntriesAndDoneLinesReadBackAsWritten.
std::string done_line(std::uint64_t group) { return "{\"done\":" + std::to_string(group) + "}\n"; }

// The file's content; nothing when there is no entry at the path (not even a broken link).
Text content_at(const std::string& path) {
  // symlink_status looks at the entry itself, so a link whose target is gone is not reported as
  // absent here.
  if (!fs::exists(fs::symlink_status(path))) return std::nullopt;
  return twinsift::testing::read_file(path);
}

void put(const std::string& path, const Text& content) {
  // nullopt means the file must not exist, so any earlier one is removed; this lets one case table
  // state both present and absent files.
  if (content) {
    std::ofstream(path, std::ios::binary) << *content;
  } else {
    fs::remove(path);
  }
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // Each journal line ends in a line feed, so the split gives one element per line and no empty
  // last one; a last line without its feed still counts.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A scratch folder with a journal folder and a folder of users' files; the records of the
// logging facade as "level|message" lines.
class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Records go to records_ from debug level up as "target|level|message", so warnings() can pick
    // this module's lines by their prefix.
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(records_);
    sink->set_pattern("%n|%l|%v");
    base::install_sinks({sink}, spdlog::level::debug);
    fs::create_directories(journals_);
    fs::create_directories(files_);
  }
  // Replaces the sink that writes into records_, which is destroyed with the fixture.
  void TearDown() override { base::install_sinks({}, spdlog::level::trace); }

  std::string file(const std::string& name) const { return (files_ / name).string(); }
  std::string journal(const std::string& name) const { return (journals_ / name).string(); }
  std::string journal_folder() const { return journals_.string(); }

  // An abandoned journal: written by hand, locked by nobody.
  std::string write_journal(const std::string& name, const std::string& text) const {
    std::ofstream(journal(name), std::ios::binary) << text;
    return journal(name);
  }

  std::vector<std::string> journal_names() const {
    std::vector<std::string> names;
    // Names come in directory order; the test that compares them with a fixed list sorts them
    // first.
    for (const auto& entry : fs::directory_iterator(journals_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // The records at warn level or above, for this module only.
  std::vector<std::string> warnings() const {
    std::vector<std::string> found;
    for (const std::string& line : lines_of(records_.str())) {
      // Matches this module's target at warning level, the level of the records for left and
      // waiting entries.
      if (line.starts_with("app::commands::backup_journal|warning|")) found.push_back(line);
    }
    return found;
  }

  // Uses the native file operations; tests that inject faults call settle_journals themselves.
  SettleReport settle() {
    return settle_journals(journal_folder(), platform::native_file_operations());
  }

  // dir_ must be declared before journals_ and files_, because their initializers read its path
  // and members are built in declaration order.
  twinsift::testing::ScratchDir dir_{"backup-journal"};
  fs::path journals_ = dir_.path() / "data" / "journal";
  fs::path files_ = dir_.path() / "files";
  std::ostringstream records_;
};

// ---- Settling abandoned journals ----

struct SettleCase {
  const char* what;
  Text path_before, backup_before;
  // Whether the journal also holds a done line for the entry's group 7.
  bool group_done;
  Text path_after, backup_after;
  // The expected backups_moved_back, backups_removed and entries_left of the report.
  std::uint64_t moved_back, removed, left;
};

TEST_F(JournalTest, SettlesEachEntryByWhatIsOnDisk) {
  const SettleCase cases[] = {
      {"only the backup: moved back", std::nullopt, "data", false, "data", std::nullopt, 1, 0, 0},
      {"empty backup alone: moved back", std::nullopt, "", false, "", std::nullopt, 1, 0, 0},
      {"same content at both: backup removed", "data", "data", false, "data", std::nullopt, 0, 1,
       0},
      {"other content at the path: both left", "new", "old", false, "new", "old", 0, 0, 1},
      {"new empty file at the path: never replaced", "", "old", false, "", "old", 0, 0, 1},
      {"longer file at the path: both left", "old and more", "old", false, "old and more", "old", 0,
       0, 1},
      {"backup missing: nothing to do", "data", std::nullopt, false, "data", std::nullopt, 0, 0, 0},
      {"neither exists: nothing to do", std::nullopt, std::nullopt, false, std::nullopt,
       std::nullopt, 0, 0, 0},
      // A done line may have reached the journal's disk before the moves reached the user's
      // (two drives, a power cut): a backup that still holds its file is settled all the same.
      {"group done, path gone: moved back", std::nullopt, "data", true, "data", std::nullopt, 1, 0,
       0},
      {"group done, same content: backup removed", "data", "data", true, "data", std::nullopt, 0, 1,
       0},
      {"group done, other content: both left", "new", "old", true, "new", "old", 0, 0, 1},
  };
  int index = 0;
  for (const SettleCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own file name and journal name, so one case's leftovers cannot change the
    // next case.
    const std::string path = file("photo" + std::to_string(index) + ".jpg");
    const std::string backup = backup_name(path);
    put(path, c.path_before);
    put(backup, c.backup_before);
    // The move line is built after put, so its identity is the backup's when the case has a
    // backup, else the path's.
    std::string text = kHeader + move_line(7, path, backup);
    if (c.group_done) text += done_line(7);
    const std::string journal = write_journal("case" + std::to_string(index++) + ".journal", text);
    // Clears the records so that warnings() sees only this case's settling.
    records_.str("");

    const SettleReport report = settle();

    EXPECT_EQ(content_at(path), c.path_after);
    EXPECT_EQ(content_at(backup), c.backup_after);
    EXPECT_EQ(report.journals_settled, 1u);
    EXPECT_EQ(report.backups_moved_back, c.moved_back);
    EXPECT_EQ(report.backups_removed, c.removed);
    EXPECT_EQ(report.entries_left, c.left);
    // The journal goes even when entries are left; only waiting entries keep it (see
    // FailedActionsKeepTheEntryWaitingAndReportTheSystemError).
    EXPECT_FALSE(fs::exists(journal));
    // A left entry is reported twice, as a report message and as a warning record, and both name
    // the two files.
    ASSERT_EQ(report.messages.size(), c.left);
    ASSERT_EQ(warnings().size(), c.left);
    if (c.left > 0) {
      for (const std::string& message : {report.messages[0], warnings()[0]}) {
        EXPECT_THAT(message, HasSubstr(path));
        EXPECT_THAT(message, HasSubstr(backup));
        EXPECT_THAT(message, HasSubstr("other content"));
      }
    }
  }
}

TEST_F(JournalTest, LeavesWhatIsNotPlainlyTheUsersFileAndItsCopy) {
  // A folder at the path; a link at the path to the backup (removing the backup would lose the
  // data); the backup as a second name of the path's file.
  const std::string folder = file("folder.jpg");
  fs::create_directory(folder);
  const std::string linked = file("linked.jpg");
  const std::string hard = file("hard.jpg");
  // The backup of the folder path holds plain data, so only what sits at the path decides this
  // case.
  put(backup_name(folder), "data");
  put(backup_name(linked), "data");
  fs::create_symlink(backup_name(linked), linked);
  put(hard, "data");
  // A hard link gives the backup the path's device and inode, so entry() records an identity that
  // both names share.
  fs::create_hard_link(hard, backup_name(hard));
  // Groups 1, 1 and 2. Messages come in file order, which the checks on messages[0] to messages[2]
  // rely on.
  write_journal("a.journal", kHeader + move_line(1, folder, backup_name(folder)) +
                                 move_line(1, linked, backup_name(linked)) +
                                 move_line(2, hard, backup_name(hard)));

  const SettleReport report = settle();

  EXPECT_EQ(report.entries_left, 3u);
  EXPECT_EQ(report.backups_removed + report.backups_moved_back, 0u);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(content_at(backup_name(folder)), "data");
  EXPECT_EQ(content_at(backup_name(linked)), "data");
  EXPECT_EQ(content_at(backup_name(hard)), "data");
  ASSERT_EQ(report.messages.size(), 3u);
  EXPECT_THAT(report.messages[0], HasSubstr("not a regular file"));
  EXPECT_THAT(report.messages[1], HasSubstr("not a regular file"));
  EXPECT_THAT(report.messages[2], HasSubstr("same file"));
  // The journal is removed even though all three entries were left.
  EXPECT_TRUE(journal_names().empty());
}

TEST_F(JournalTest, UnreadableLinesAreIgnoredAndTheRestSettled) {
  const std::string first = file("first.txt");
  const std::string second = file("second.txt");
  const std::string torn = file("torn.txt");
  // Each backup holds its own path as content, so the checks after settling show which file landed
  // where.
  for (const std::string& path : {first, second, torn}) put(backup_name(path), path);
  const std::string torn_line = move_line(3, torn, backup_name(torn));
  // Between the readable entries sit a line torn inside a key, a JSON array, and a done line whose
  // group is a string. The last entry is cut 5 bytes short, losing at least its closing brace and
  // line feed.
  write_journal("a.journal", kHeader + move_line(1, first, backup_name(first)) +
                                 "{\"group\":2,\"pa\n" + "[1,2]\n" + "{\"done\":\"1\"}\n" +
                                 move_line(2, second, backup_name(second)) +
                                 torn_line.substr(0, torn_line.size() - 5));

  const SettleReport report = settle();

  EXPECT_EQ(report.backups_moved_back, 2u);
  EXPECT_EQ(content_at(first), first);
  EXPECT_EQ(content_at(second), second);
  // The torn entry's file stays under its backup name, yet the journal is removed: a line that
  // cannot be read records nothing.
  EXPECT_EQ(content_at(torn), std::nullopt);
  EXPECT_EQ(content_at(backup_name(torn)), torn);
  EXPECT_TRUE(journal_names().empty());
}

TEST_F(JournalTest, EntriesAreSettledInFileOrder) {
  // Two backups recorded for one path: the first one recorded gets the path back.
  const std::string path = file("photo.jpg");
  put(file("one"), "first");
  put(file("two"), "second");
  // Both entries name the same path, with the backups "one" and "two" rather than
  // backup_name(path).
  write_journal("a.journal",
                kHeader + move_line(1, path, file("one")) + move_line(2, path, file("two")));

  const SettleReport report = settle();

  // The first entry puts "first" at the path. The second entry then finds other content there and
  // is left, not waiting.
  EXPECT_EQ(content_at(path), "first");
  EXPECT_EQ(content_at(file("two")), "second");
  EXPECT_EQ(report.backups_moved_back, 1u);
  EXPECT_EQ(report.entries_left, 1u);
}

TEST_F(JournalTest, JournalsNotOfThisFormatAreLeftAlone) {
  const std::string path = file("photo.jpg");
  put(backup_name(path), "data");
  const std::string entry = move_line(1, path, backup_name(path));
  const struct {
    const char* what;
    std::string text;
    // A word the report message must contain for this case.
    const char* why;
  } cases[] = {
      {"empty", "", "empty"},
      {"another version", "{\"journal\":3}\n" + entry, "another format"},
      {"header without its run", "{\"journal\":2}\n" + entry, "incomplete"},
      {"no header", entry, "header"},
      {"torn header", "{\"jour", "header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case rewrites the same a.journal, which the previous case left in place.
    const std::string journal = write_journal("a.journal", c.text);
    const SettleReport report = settle();
    EXPECT_EQ(report.journals_settled, 0u);
    ASSERT_EQ(report.messages.size(), 1u);
    EXPECT_THAT(report.messages[0], HasSubstr(journal));
    EXPECT_THAT(report.messages[0], HasSubstr(c.why));
    // The journal's text is kept byte for byte, and the backup is not moved back.
    EXPECT_EQ(content_at(journal), c.text);
    EXPECT_EQ(content_at(backup_name(path)), "data");
    EXPECT_EQ(content_at(path), std::nullopt);
  }
}

// A failure that may pass keeps the journal, so that a later call tries again.
TEST_F(JournalTest, FailedActionsKeepTheEntryWaitingAndReportTheSystemError) {
  const struct {
    const char* what;
    FileOperation failing;
    bool on_backup;  // the call's path is the backup name, else the path
    Text path_before;
  } cases[] = {
      {"moving back", FileOperation::kRenameNoReplace, true, std::nullopt},
      {"comparing", FileOperation::kSameContent, false, "data"},
      {"removing the backup", FileOperation::kRemove, true, "data"},
      {"examining the backup", FileOperation::kEntryStatus, true, std::nullopt},
      {"examining the path", FileOperation::kEntryStatus, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = file("photo.jpg");
    // path_before decides which action settling reaches: with no file, a move back; with the same
    // content, a comparison and then a removal.
    put(path, c.path_before);
    put(backup_name(path), "data");
    const std::string journal =
        write_journal("a.journal", kHeader + move_line(1, path, backup_name(path)));
    // Wraps the native operations. The call set up with fail returns EACCES, which the report
    // shows as "Permission denied (os error 13)".
    FaultyFileOperations files(platform::native_file_operations());
    files.fail({c.failing, c.on_backup ? backup_name(path) : path}, EACCES);

    const SettleReport report = settle_journals(journal_folder(), files);

    // One failed call makes the entry wait and keeps the journal, with nothing changed on disk.
    EXPECT_EQ(report.entries_waiting, 1u);
    EXPECT_EQ(report.journals_settled, 0u);
    EXPECT_EQ(report.journals_kept, 1u);
    ASSERT_EQ(report.messages.size(), 1u);
    EXPECT_THAT(report.messages[0], HasSubstr("Permission denied (os error 13)"));
    EXPECT_THAT(report.messages[0], HasSubstr("waits"));
    EXPECT_EQ(content_at(path), c.path_before);
    EXPECT_EQ(content_at(backup_name(path)), "data");
    EXPECT_TRUE(fs::exists(journal));

    // Once the fault has passed, the next settling finishes the entry and the journal goes.
    const SettleReport later = settle();
    EXPECT_EQ(later.journals_settled, 1u);
    EXPECT_EQ(later.entries_waiting, 0u);
    EXPECT_EQ(content_at(path), "data");
    EXPECT_EQ(content_at(backup_name(path)), std::nullopt);
    EXPECT_FALSE(fs::exists(journal));
    // Clears the path so that the next case starts from its own path_before.
    fs::remove(path);
  }
}

TEST_F(JournalTest, MovesBackThroughTheGivenOperationsNeverReplacing) {
  const std::string path = file("photo.jpg");
  put(backup_name(path), "data");
  write_journal("a.journal", kHeader + move_line(1, path, backup_name(path)));
  FaultyFileOperations files(platform::native_file_operations());
  const SettleReport report = settle_journals(journal_folder(), files);
  EXPECT_EQ(report.backups_moved_back, 1u);
  // Exactly one no-replace rename: the move back goes through the given operations, not around
  // them.
  EXPECT_EQ(files.call_count(FileOperation::kRenameNoReplace), 1);
  EXPECT_EQ(content_at(path), "data");
}

TEST_F(JournalTest, FolderContentsOtherThanAbandonedJournals) {
  // A missing folder has nothing to settle.
  const SettleReport missing = settle_journals(dir_.at("none"), platform::native_file_operations());
  EXPECT_EQ(missing.journals_settled, 0u);
  EXPECT_TRUE(missing.messages.empty());

  const std::string path = file("photo.jpg");
  put(backup_name(path), "data");
  const std::string entry = move_line(1, path, backup_name(path));
  // notes.txt lacks the .journal ending, so its valid entry is ignored and its backup stays.
  write_journal("notes.txt", kHeader + entry);
  // An unlocked leftover .journal.tmp is removed, so it is absent from the names checked below.
  write_journal("leftover.journal.tmp", kHeader);
  // A folder with a journal's name stays where it is.
  fs::create_directory(journal("folder.journal"));
  // A creator between making its temporary file and naming it holds the lock.
  write_journal("busy.journal.tmp", "");
  // busy keeps the lock until the test ends, across the settle() call below.
  Result<std::optional<platform::LockedFile>> busy =
      platform::LockedFile::try_open(journal("busy.journal.tmp"));
  // A value from try_open means this test now holds the lock.
  ASSERT_TRUE(busy.ok() && busy->has_value());

  const SettleReport report = settle();

  EXPECT_EQ(report.journals_settled, 0u);
  EXPECT_EQ(content_at(backup_name(path)), "data");
  EXPECT_EQ(content_at(path), std::nullopt);
  std::vector<std::string> names = journal_names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"busy.journal.tmp", "folder.journal", "notes.txt"}));

  // A journal folder that is a file cannot be listed: said, not settled.
  const SettleReport not_folder =
      settle_journals(dir_.write("plain", "x"), platform::native_file_operations());
  ASSERT_EQ(not_folder.messages.size(), 1u);
  EXPECT_THAT(not_folder.messages[0], HasSubstr("Not a directory"));
}

TEST_F(JournalTest, ConcurrentSettlersSettleEachJournalOnce) {
  constexpr int kJournals = 40;
  constexpr int kSettlers = 6;
  for (int i = 0; i < kJournals; ++i) {
    const std::string path = file("f" + std::to_string(i));
    // Each journal has one entry with its own file, so 40 moves back are possible in total.
    put(backup_name(path), path);
    write_journal("j" + std::to_string(i) + ".journal",
                  kHeader + move_line(1, path, backup_name(path)));
  }
  std::vector<SettleReport> reports(kSettlers);
  {
    // The jthreads join when this block ends, before the reports are read.
    std::vector<std::jthread> settlers;
    for (SettleReport& report : reports) {
      // [&] captures report, a reference to one element of reports, so each thread fills its own
      // slot.
      settlers.emplace_back([&] { report = settle(); });
    }
  }
  std::uint64_t settled = 0;
  std::uint64_t moved_back = 0;
  for (const SettleReport& report : reports) {
    // Summed over the six settlers, 40 settled journals and 40 moves mean that no journal was
    // settled twice and none was skipped.
    settled += report.journals_settled;
    moved_back += report.backups_moved_back;
    // A settler that loses the race for a journal reports nothing about it.
    EXPECT_TRUE(report.messages.empty()) << report.messages.front();
  }
  EXPECT_EQ(settled, std::uint64_t{kJournals});
  EXPECT_EQ(moved_back, std::uint64_t{kJournals});
  for (int i = 0; i < kJournals; ++i) {
    EXPECT_EQ(content_at(file("f" + std::to_string(i))), file("f" + std::to_string(i)));
  }
  EXPECT_TRUE(journal_names().empty());
}

// ---- Entries whose files cannot be seen now ----

// A drive that is not mounted, a folder moved away, a folder that cannot be read: the backup
// may come back, so its entry waits (the journal stays, the log says why) and a later settling
// moves it back. Only a backup missing from its present folder on its own drive is gone.
TEST_F(JournalTest, EntryWaitsWhileItsFolderIsAwayAndIsSettledWhenItReturns) {
  const struct {
    const char* what;
    // Makes the folder unreachable; the entry's device is shifted when `other_drive`.
    std::function<void(const fs::path& folder)> away;
    // Undoes away and brings the folder back under its name.
    std::function<void(const fs::path& folder)> back;
    bool other_drive;
    // Text the first warning must contain.
    const char* why;
  } cases[] = {
      {"folder missing",
       [](const fs::path& folder) { fs::rename(folder, folder.string() + ".away"); },
       [](const fs::path& folder) { fs::rename(folder.string() + ".away", folder); }, false,
       "No such file"},
      {"mount point without its drive: the folder is on another drive",
       [](const fs::path& folder) { fs::rename(folder, folder.string() + ".away"); },
       [](const fs::path& folder) { fs::rename(folder.string() + ".away", folder); }, true,
       "another drive"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own folder, drive0 and then drive1, while both reuse the journal name
    // a.journal.
    const fs::path folder = files_ / ("drive" + std::to_string(index++));
    fs::create_directories(folder);
    const std::string path = (folder / "photo.jpg").string();
    put(backup_name(path), "data");
    // The identity is read while the backup is still in place, before away hides it.
    JournalEntry made = entry(1, path, backup_name(path));
    if (c.other_drive) {
      // The folder that stands in for the mount point is there, on another device than the
      // entry's: as when the drive is not mounted over it.
      made.device += 1;
      fs::create_directories(folder.string() + ".mounted-over");
    }
    const std::string journal = write_journal("a.journal", kHeader + move_line(made));
    c.away(folder);
    // In the other-drive case an empty folder takes the old name, so the folder exists but on a
    // device other than the entry's.
    if (c.other_drive) fs::create_directories(folder);
    records_.str("");

    const SettleReport report = settle();

    // A waiting entry keeps the journal and logs a warning that names the path and the reason.
    EXPECT_EQ(report.entries_waiting, 1u);
    EXPECT_EQ(report.journals_kept, 1u);
    EXPECT_EQ(report.journals_settled, 0u);
    EXPECT_TRUE(fs::exists(journal));
    ASSERT_FALSE(warnings().empty());
    EXPECT_THAT(warnings()[0], HasSubstr(path));
    EXPECT_THAT(warnings()[0], HasSubstr(c.why));

    if (c.other_drive) {
      // The drive cannot be mounted here; its entry waits as long as it is away.
      EXPECT_EQ(settle().entries_waiting, 1u);
      // This entry keeps waiting while the devices differ, so the test removes the journal itself
      // before the next case writes a.journal.
      fs::remove(journal);
      continue;
    }
    c.back(folder);
    // With the folder back under its name, the same entry is settled by moving the backup back.
    const SettleReport later = settle();
    EXPECT_EQ(later.backups_moved_back, 1u);
    EXPECT_EQ(later.journals_settled, 1u);
    EXPECT_EQ(content_at(path), "data");
    EXPECT_FALSE(fs::exists(journal));
  }
}

TEST_F(JournalTest, EntryWhoseFolderCannotBeReadWaits) {
  const std::string path = file("photo.jpg");
  put(backup_name(path), "data");
  // The identity is taken while the backup is still there; the backup is then removed, so no file
  // remains under its name.
  const std::string journal =
      write_journal("a.journal", kHeader + move_line(1, path, backup_name(path)));
  fs::remove(backup_name(path));
  put(file("elsewhere"), "data");  // the backup, out of sight for now
  FaultyFileOperations files(platform::native_file_operations());
  // Failing the status call on the backup's folder leaves settling unable to tell whether that
  // folder is on the entry's drive, so the entry waits rather than counting as gone.
  files.fail({FileOperation::kStatus, files_.string()}, EACCES);

  const SettleReport report = settle_journals(journal_folder(), files);

  EXPECT_EQ(report.entries_waiting, 1u);
  EXPECT_TRUE(fs::exists(journal));
  ASSERT_EQ(report.messages.size(), 1u);
  EXPECT_THAT(report.messages[0], HasSubstr("Permission denied"));

  // A backup gone from its folder, which is there on its drive: nothing left to wait for.
  EXPECT_EQ(settle().journals_settled, 1u);
  EXPECT_FALSE(fs::exists(journal));
}

// A backup name holding another file than the entry moved there is never touched.
TEST_F(JournalTest, BackupOfAnotherIdentityIsPassedOver) {
  const std::string first = file("photo.jpg");
  const std::string second = file("photo.jpeg");
  put(first, "data");
  put(backup_name(first), "data");
  // The first entry names a file that is no longer under the backup name; the second file
  // waits there now.
  JournalEntry gone = entry(1, first, backup_name(first));
  gone.inode += 1'000'000;  // a file long gone, whose number no new file takes here
  fs::remove(backup_name(first));
  put(second, "data");
  // The second file now sits under the first file's backup name, with the same content "data" but
  // its own inode.
  fs::rename(second, backup_name(first));
  // Both entries are group 1. The first, whose inode no longer matches, must be passed over; the
  // second, whose identity is the present file, moves that file back to second.
  write_journal("a.journal", kHeader + move_line(gone) + move_line(1, second, backup_name(first)));

  const SettleReport report = settle();

  // No removal. Going by content alone, the first entry would find "data" at first and at the
  // backup and remove the second file's only copy.
  EXPECT_EQ(report.backups_removed, 0u);
  EXPECT_EQ(report.backups_moved_back, 1u);
  EXPECT_EQ(content_at(first), "data");
  EXPECT_EQ(content_at(second), "data");
  EXPECT_EQ(content_at(backup_name(first)), std::nullopt);
  EXPECT_TRUE(journal_names().empty());
}

// The moved file's inode number on another device: most likely the file itself on a drive that
// came back under another number. Neither acted on nor forgotten.
TEST_F(JournalTest, BackupWithTheInodeOnAnotherDeviceWaits) {
  const std::string path = file("photo.jpg");
  put(backup_name(path), "data");
  JournalEntry moved = entry(1, path, backup_name(path));
  moved.device += 1;
  const std::string journal = write_journal("a.journal", kHeader + move_line(moved));

  const SettleReport report = settle();

  EXPECT_EQ(report.entries_waiting, 1u);
  EXPECT_EQ(report.backups_moved_back, 0u);
  EXPECT_EQ(content_at(path), std::nullopt);
  EXPECT_EQ(content_at(backup_name(path)), "data");
  EXPECT_TRUE(fs::exists(journal));
}

// Without identities an older journal only ever moves a backup back to a free path.
TEST_F(JournalTest, FirstFormatJournalIsSettledConservatively) {
  const std::string free_path = file("a.jpg");
  const std::string taken = file("b.jpg");
  put(backup_name(free_path), "a");
  put(taken, "b");
  put(backup_name(taken), "b");
  // A version-1 line holds only group, path and backup, with no sent path, device or inode.
  const auto old_line = [](const std::string& path) {
    return "{\"group\":1,\"path\":\"" + path + "\",\"backup\":\"" + backup_name(path) + "\"}\n";
  };
  const std::string journal =
      write_journal("a.journal", "{\"journal\":1}\n" + old_line(free_path) + old_line(taken));

  const SettleReport report = settle();

  // The free path's backup goes back. At the taken path, equal content without an identity is not
  // enough to remove the backup, so that entry waits and the journal stays.
  EXPECT_EQ(content_at(free_path), "a");
  EXPECT_EQ(content_at(backup_name(taken)), "b");
  EXPECT_EQ(report.backups_removed, 0u);
  EXPECT_EQ(report.entries_waiting, 1u);
  EXPECT_TRUE(fs::exists(journal));
}

// ---- Writing journals ----

TEST_F(JournalTest, CreatedJournalHasItsHeaderAndAnOwnName) {
  // Removes the data folder above the journal folder, so create must make both.
  fs::remove_all(journals_.parent_path());
  Result<BackupJournal> first = BackupJournal::create(journal_folder(), JournalCommand::kRestore);
  ASSERT_TRUE(first.ok()) << first.error().message;
  Result<BackupJournal> second = BackupJournal::create(journal_folder(), JournalCommand::kRestore);
  ASSERT_TRUE(second.ok()) << second.error().message;

  // Only the journal folder's mode is checked: read, write and search for the owner, nothing for
  // others.
  EXPECT_EQ(fs::status(journals_).permissions() & fs::perms::all, fs::perms::owner_all);
  // A name is the process id, a number and 16 hex digits, for example
  // 4242-1-0123456789abcdef.journal.
  const std::regex name(std::to_string(platform::process_id()) + "-[0-9]+-[0-9a-f]{16}\\.journal");
  for (const BackupJournal* journal : {&*first, &*second}) {
    EXPECT_EQ(fs::path(journal->path()).parent_path(), journals_);
    EXPECT_TRUE(std::regex_match(fs::path(journal->path()).filename().string(), name))
        << journal->path();
    // Each header names the command given to create, here restore.
    EXPECT_THAT(*content_at(journal->path()), HasSubstr("\"command\":\"restore\""));
  }
  // Two journals created by one process in a row still get different names.
  EXPECT_NE(first->path(), second->path());
  EXPECT_EQ(journal_names().size(), 2u);

  const Result<BackupJournal> blocked =
      BackupJournal::create(dir_.write("plain", "x"), JournalCommand::kRestore);
  ASSERT_FALSE(blocked.ok());
  EXPECT_THAT(blocked.error().message, HasSubstr("plain"));
}

TEST_F(JournalTest, RecordedEntriesAndDoneLinesReadBackAsWritten) {
  Result<BackupJournal> journal = BackupJournal::create(journal_folder(), JournalCommand::kRestore);
  ASSERT_TRUE(journal.ok()) << journal.error().message;
  const std::string odd = "/a/\"quoted\" \\ back\tslash/\xC3\xA9t\xC3\xA9\n.jpg";
  // One record call with two entries. The first has a modification time; the second has a path
  // with a quote, a backslash, a tab, non-ASCII letters and a line feed.
  ASSERT_TRUE(journal
                  ->record({}, {{3, "/a/b.jpg", "/a/b..tmp-dedupe", "/x/b.jpg", 8, 9,
                                 1'767'225'600'123'456'789},
                                {4, odd, backup_name(odd), odd, 1, 2, std::nullopt}})
                  .ok());
  // An empty batch adds no line, which the count of 5 below relies on.
  ASSERT_TRUE(journal->record({}, {}).ok());
  // finish(3) adds a done line, and record still works after it, as the group 5 entry shows.
  ASSERT_TRUE(journal->finish(3).ok());
  ASSERT_TRUE(journal->record({}, {{5, "/c", "/c..tmp-dedupe", "/c", 1, 3, std::nullopt}}).ok());

  const std::vector<std::string> lines = lines_of(*content_at(journal->path()));
  // The header, two entries, the done line and the group 5 entry. The line feed in odd is escaped,
  // so it does not split a line.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(R"(\{"journal":2,"command":"restore","run_id":")" + journal->run_id() +
                           R"(","date":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"\})")))
      << lines[0];
  EXPECT_EQ(lines[1],
            "{\"group\":3,\"path\":\"/a/b.jpg\",\"backup\":\"/a/b..tmp-dedupe\",\"sent\":\"/x/"
            "b.jpg\",\"device\":8,\"inode\":9,\"modified_ns\":1767225600123456789}");
  EXPECT_EQ(lines[3], "{\"done\":3}");
  // Without modified_ns the key is left out rather than written as null.
  EXPECT_EQ(lines[4],
            "{\"group\":5,\"path\":\"/c\",\"backup\":\"/c..tmp-dedupe\",\"sent\":\"/c\","
            "\"device\":1,\"inode\":3}");
  // The odd path's line is parsed back rather than compared as text, so its values are checked but
  // not how they are escaped.
  const nlohmann::json second = nlohmann::json::parse(lines[2]);
  EXPECT_EQ(second["group"], 4);
  EXPECT_EQ(second["path"], odd);
  EXPECT_EQ(second["backup"], backup_name(odd));
  // The run id is 32 lowercase hex digits.
  EXPECT_TRUE(std::regex_match(journal->run_id(), std::regex("[0-9a-f]{32}")));
}

TEST_F(JournalTest, RecordRefusesWhatTheFormatCannotHold) {
  Result<BackupJournal> journal = BackupJournal::create(journal_folder(), JournalCommand::kRestore);
  ASSERT_TRUE(journal.ok()) << journal.error().message;
  const std::string header = *content_at(journal->path());
  // A valid entry sent in the same batch as each bad one.
  const JournalEntry good{1, "/a/b", "/a/b..tmp-dedupe", "/a/b", 1, 2, std::nullopt};
  const struct {
    const char* what;
    JournalEntry bad;
  } cases[] = {
      {"NUL in the path",
       {2, std::string("/a/x\0y", 6), "/a/x..tmp-dedupe", "/a/x", 1, 3, std::nullopt}},
      {"NUL in the backup", {2, "/a/x", std::string("/a/x\0.tmp", 9), "/a/x", 1, 3, std::nullopt}},
      {"NUL in the path as sent",
       {2, "/a/x", "/a/x..tmp-dedupe", std::string("/b\0", 3), 1, 3, std::nullopt}},
      {"invalid UTF-8 in the path",
       {2, "/a/\xFF.jpg", "/a/..tmp-dedupe", "/a/x", 1, 3, std::nullopt}},
      {"truncated UTF-8 in the backup",
       {2, "/a/x", "/a/\xC3..tmp-dedupe", "/a/x", 1, 3, std::nullopt}},
      {"encoded surrogate", {2, "/a/\xED\xA0\x80", "/a/..tmp-dedupe", "/a/x", 1, 3, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The batch is refused as a whole: the good entry is not written either, so the file stays the
    // header alone.
    const Result<void> refused = journal->record({}, {good, c.bad});
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(content_at(journal->path()), header);
  }
  // Sent alone, the good entry is accepted and becomes the second line.
  EXPECT_TRUE(journal->record({}, {good}).ok());
  EXPECT_EQ(lines_of(*content_at(journal->path())).size(), 2u);
}

TEST_F(JournalTest, RecordAndFinishFromManyThreadsLoseNoLine) {
  constexpr int kThreads = 8;
  constexpr int kGroupsEach = 40;
  Result<BackupJournal> journal = BackupJournal::create(journal_folder(), JournalCommand::kRestore);
  ASSERT_TRUE(journal.ok()) << journal.error().message;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kGroupsEach; ++i) {
          // Groups 0 to 319, one per thread and round, so no two threads share a group.
          const std::uint64_t group = static_cast<std::uint64_t>(t * kGroupsEach + i);
          const std::string path = "/p/" + std::to_string(group);
          // Each group's two entries go in one record call, followed by its finish.
          EXPECT_TRUE(journal
                          ->record({}, {entry(group, path, backup_name(path)),
                                        entry(group, path + "b", backup_name(path + "b"))})
                          .ok());
          EXPECT_TRUE(journal->finish(group).ok());
        }
      });
    }
  }
  const std::vector<std::string> lines = lines_of(*content_at(journal->path()));
  // The header plus two entry lines and one done line for each of 320 groups: 1 + 320 × 3 = 961.
  ASSERT_EQ(lines.size(), 1u + kThreads * kGroupsEach * 3u);
  std::multiset<std::string> moves;
  std::set<std::uint64_t> done;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Parsing without exceptions gives a discarded value for a line mixed from two writes, which
    // then fails is_object.
    const nlohmann::json line = nlohmann::json::parse(lines[i], nullptr, false);
    ASSERT_TRUE(line.is_object()) << lines[i];
    if (line.contains("done")) {
      EXPECT_TRUE(done.insert(line["done"].get<std::uint64_t>()).second);
    } else {
      const std::string path = line["path"];
      const std::uint64_t group = line["group"];
      // A group's entries are written in one piece, and before its done line.
      EXPECT_FALSE(done.contains(group)) << lines[i];
      moves.insert(path);
    }
  }
  EXPECT_EQ(done.size(), std::size_t{kThreads * kGroupsEach});
  EXPECT_EQ(moves.size(), std::size_t{kThreads * kGroupsEach * 2});
  // 640 entries with 640 distinct paths: no entry line was written twice.
  EXPECT_EQ(std::set<std::string>(moves.begin(), moves.end()).size(), moves.size());
}

TEST_F(JournalTest, LiveJournalIsSkippedAndSettledByItsOwnerOnly) {
  const std::string path = file("photo.jpg");
  put(backup_name(path), "data");
  Result<BackupJournal> live = BackupJournal::create(journal_folder(), JournalCommand::kRestore);
  ASSERT_TRUE(live.ok()) << live.error().message;
  // Recorded but not finished, so group 1 has no done line.
  ASSERT_TRUE(live->record({}, {entry(1, path, backup_name(path))}).ok());
  const std::string journal = live->path();

  // live still holds the journal's lock, so settling skips it without a message.
  const SettleReport report = settle();

  EXPECT_EQ(report.journals_settled, 0u);
  EXPECT_TRUE(report.messages.empty());
  EXPECT_EQ(content_at(backup_name(path)), "data");
  EXPECT_EQ(content_at(path), std::nullopt);
  EXPECT_TRUE(fs::exists(journal));

  // Its owner settles it at its end: the entry's group has no done line, so its file goes
  // back to its path, and the journal goes.
  EXPECT_EQ(live->settle(platform::native_file_operations()).journals_settled, 1u);
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_EQ(content_at(path), "data");
  EXPECT_EQ(content_at(backup_name(path)), std::nullopt);
  // After settling its journal, the owner names no file.
  EXPECT_EQ(live->path(), "");
  EXPECT_EQ(live->settle(platform::native_file_operations()).journals_settled, 0u);
  // Once settled, the journal accepts neither entries nor done lines.
  EXPECT_FALSE(live->record({}, {entry(2, path, backup_name(path))}).ok());
  EXPECT_FALSE(live->finish(2).ok());
  EXPECT_TRUE(journal_names().empty());
}

TEST_F(JournalTest, AJournalItsOwnerDropsUnsettledStaysForALaterSettling) {
  std::string journal;
  std::optional<BackupJournal> owner;
  {
    Result<BackupJournal> created =
        BackupJournal::create(journal_folder(), JournalCommand::kRestore);
    ASSERT_TRUE(created.ok()) << created.error().message;
    journal = created->path();
    owner.emplace(std::move(*created));
    EXPECT_EQ(created->path(), "");
  }
  // The moved-from value ended without touching the file or its lock.
  EXPECT_TRUE(fs::exists(journal));
  // owner still holds the lock, so settling leaves the journal alone.
  EXPECT_EQ(settle().journals_settled, 0u);
  EXPECT_EQ(owner->path(), journal);

  // A second journal, created while owner still holds the first.
  Result<BackupJournal> other = BackupJournal::create(journal_folder(), JournalCommand::kRestore);
  ASSERT_TRUE(other.ok()) << other.error().message;
  const std::string other_journal = other->path();
  *owner = std::move(*other);  // the journal it held is released, not removed
  EXPECT_TRUE(fs::exists(journal));
  // Destroying owner releases other's journal the same way and leaves its file.
  owner.reset();
  EXPECT_TRUE(fs::exists(other_journal));
  // Nothing holds them now: a settling finds nothing left to do in either, and removes both.
  EXPECT_EQ(settle().journals_settled, 2u);
  EXPECT_TRUE(journal_names().empty());
}

TEST(DefaultJournalFolder, IsTheJournalFolderOfTheApplicationDataFolder) {
  const std::optional<std::string> folder = default_journal_folder();
  ASSERT_TRUE(folder.has_value());
  // Only the last two parts of the path are checked.
  EXPECT_TRUE(folder->ends_with("/com.tervolin.twinsift/journal")) << *folder;
}

// ---- A writer killed at work ----

// Waits for the child's sign that it holds its journal; false when it ended before.
bool wait_for_file(const std::string& path, platform::testing::ChildProcess& child) {
  // 300,000 rounds of at least 1 ms each: at least five minutes before giving up on a child that
  // is still running.
  for (int wait = 0; wait < 300'000; ++wait) {
    if (fs::exists(path)) return true;
    // An error from poll, or an exit status, means the child ended or cannot be watched, so the
    // file will not come.
    if (const auto ended = child.poll(); !ended.ok() || ended->has_value()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST_F(JournalTest, JournalOfAKilledWriterIsSettled) {
  // Runs only in the parent; the child process of this program carries kChildVariable.
  if (in_child_role()) GTEST_SKIP() << "parent role only";
  const std::string moved = file("moved.jpg");
  const std::string linked = file("linked.jpg");
  // moved has only its backup, so settling must move it back; linked has equal content under both
  // names, so its backup must go.
  put(backup_name(moved), "moved data");
  put(linked, "same data");
  put(backup_name(linked), "same data");
  const std::string ready = dir_.at("ready");
  // The child is this program running only the child test, given the journal folder, the two file
  // paths and where to write its ready sign.
  Result<platform::testing::ChildProcess> child = platform::testing::ChildProcess::create(
      {"--gtest_filter=BackupJournalChild.HoldsAJournal"},
      {std::string(kChildVariable) + "=" + journal_folder(), "TWINSIFT_JOURNAL_MOVED=" + moved,
       "TWINSIFT_JOURNAL_LINKED=" + linked, "TWINSIFT_JOURNAL_READY=" + ready});
  ASSERT_TRUE(child.ok()) << child.error().message;
  // Waits for the ready file, which the child writes after recording both entries.
  ASSERT_TRUE(wait_for_file(ready, *child));

  // Alive: its journal is its own.
  const std::vector<std::string> names = journal_names();
  ASSERT_EQ(names.size(), 1u);
  // A journal's name starts with its writer's process id, here the child's.
  EXPECT_TRUE(names[0].starts_with(std::to_string(child->pid()) + "-")) << names[0];
  // The child is alive and holds its journal's lock, so settling leaves everything as it is.
  const SettleReport while_alive = settle();
  EXPECT_EQ(while_alive.journals_settled, 0u);
  EXPECT_EQ(content_at(backup_name(moved)), "moved data");
  EXPECT_EQ(content_at(backup_name(linked)), "same data");
  EXPECT_EQ(journal_names(), names);

  ASSERT_TRUE(child->kill_hard().ok());
  const Result<int> status = child->wait();
  ASSERT_TRUE(status.ok()) << status.error().message;
  // A process ended by signal 9 is reported as 128 plus the signal number: 137.
  EXPECT_EQ(*status, 128 + 9);

  // Its lock died with it.
  const SettleReport after = settle();
  // One journal, one move back for moved and one removal for linked, whose backup held equal
  // content.
  EXPECT_EQ(after.journals_settled, 1u);
  EXPECT_EQ(after.backups_moved_back, 1u);
  EXPECT_EQ(after.backups_removed, 1u);
  EXPECT_EQ(content_at(moved), "moved data");
  EXPECT_EQ(content_at(backup_name(moved)), std::nullopt);
  EXPECT_EQ(content_at(linked), "same data");
  EXPECT_EQ(content_at(backup_name(linked)), std::nullopt);
  EXPECT_TRUE(journal_names().empty());
}

// The child: records two moves in a journal of its own, says so, and waits to be killed.
TEST(BackupJournalChild, HoldsAJournal) {
  const char* folder = std::getenv(kChildVariable);
  // In an ordinary run the variable is unset and this test is skipped.
  if (folder == nullptr) GTEST_SKIP() << "runs only as the child of the test above";
  const std::string moved = std::getenv("TWINSIFT_JOURNAL_MOVED");
  const std::string linked = std::getenv("TWINSIFT_JOURNAL_LINKED");
  // The child's own journal, named with its process id.
  Result<BackupJournal> journal = BackupJournal::create(folder, JournalCommand::kRestore);
  ASSERT_TRUE(journal.ok()) << journal.error().message;
  // Two groups, recorded but not finished, so the parent's settling finds no done lines.
  ASSERT_TRUE(journal->record({}, {entry(1, moved, backup_name(moved))}).ok());
  ASSERT_TRUE(journal->record({}, {entry(2, linked, backup_name(linked))}).ok());
  // The ready file is written only after both entries are recorded, so the parent does not look at
  // a journal that lacks one.
  std::ofstream(std::getenv("TWINSIFT_JOURNAL_READY")) << "ready";
  // Blocks until a signal ends the process.
  std::promise<void>().get_future().wait();
}

}  // namespace
}  // namespace twinsift::commands
