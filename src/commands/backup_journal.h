// The journal of the files that a command moves aside to their backup names (backup_name.h)
// before it puts a link or a fresh copy at their paths, and the settling of journals that killed
// runs left behind, so that a file never stays stranded under its backup name.
//
// Each command call keeps one journal file of its own in a journal folder (the default one is
// "journal" in the application data folder). Its name is "<pid>-<per-process counter>-<random
// hex>.journal"; it is created locked (LockedFile) and its creator holds the lock until it
// removes the file. A journal that anybody holds locked belongs to a live call, in this process
// or another, and nobody else touches it; one whose lock can be taken was left by a call that
// died.
//
// The file is UTF-8 text, one JSON object per line:
//   {"journal":1}                                   first line, the format's version
//   {"group":N,"path":"...","backup":"..."}         written, durable, before `path` moves aside
//   {"done":N}                                      group N is finished; its entries are void
// A line that does not parse (a last line torn by the crash) is ignored.
//
// Settling a left journal takes, in file order, each move entry of a group without a done line:
// a missing backup needs nothing; a backup whose path is gone is moved back to it (never
// replacing anything); a backup whose path holds the same content is removed; anything else is
// left as it is and logged with the reason. Then the journal is removed. Every action is logged
// under the target "app::commands::backup_journal".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_operations.h"
#include "platform/result.h"

namespace twinsift::commands {

struct JournalEntry {
  std::uint64_t group = 0;
  std::string path;    // the user's file
  std::string backup;  // where it waits meanwhile
};

// One command call's journal. record and finish may be called from several threads at once.
class BackupJournal {
 public:
  // Makes `folder` when it is missing, then creates and locks a new journal in it whose header
  // line is on disk before this answers.
  static Result<BackupJournal> create(const std::string& folder);

  BackupJournal(BackupJournal&& other) noexcept;
  BackupJournal& operator=(BackupJournal&& other) noexcept;
  BackupJournal(const BackupJournal&) = delete;
  BackupJournal& operator=(const BackupJournal&) = delete;
  // Removes the journal like close(), logging a failure. A moved-from value does nothing.
  ~BackupJournal();

  // The journal file's path; empty once closed or moved from.
  std::string path() const;

  // Appends one move line per entry in one write and makes them durable before answering: call
  // it before moving any of the entries' paths aside. Refuses the whole call, writing nothing,
  // when a path or backup is not valid UTF-8 or holds a NUL character.
  Result<void> record(const std::vector<JournalEntry>& entries);

  // Appends the done line of `group`, without waiting for the disk: a lost done line only makes
  // a later settling look at entries whose backups are gone. A failure is logged, not answered.
  void finish(std::uint64_t group);

  // Removes the journal file and releases its lock. A failure leaves the file to a later
  // settling. Nothing to do once closed or moved from.
  Result<void> close();

 private:
  struct State;
  explicit BackupJournal(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

// "journal" in the application data folder; nothing when that folder cannot be determined.
std::optional<std::string> default_journal_folder();

struct SettleReport {
  std::uint64_t journals_settled = 0;
  std::uint64_t backups_moved_back = 0;
  std::uint64_t backups_removed = 0;
  std::uint64_t entries_left = 0;
  // Why each entry left as it was (and each journal that could not be settled) was left.
  std::vector<std::string> messages;
};

// Settles every journal in `folder` whose writer is gone (its lock can be taken without
// waiting); journals of live calls are passed over. ".journal.tmp" files whose lock can be taken
// are leftovers of creators killed before they named their journal, and are removed. A missing
// folder has nothing to settle. Users' files are changed only through `files`. Safe to run in
// several threads and processes at once: each journal is settled by one of them.
SettleReport settle_journals(const std::string& folder, platform::FileOperations& files);

}  // namespace twinsift::commands
