// The journal of the files that a command moves aside to their backup names (backup_name.h)
// before it puts a link or a fresh copy at their paths, the deletion's own record of what it
// linked, and the settling of journals that killed runs left behind, so that a file never stays
// stranded under its backup name and every linked group reaches the history.
//
// Each command call keeps one journal file of its own in a journal folder (the default one is
// "journal" in the application data folder). Its name is "<pid>-<per-process counter>-<random
// hex>.journal"; it is created locked (LockedFile) and its holder keeps the lock until it
// removes the file. A journal that anybody holds locked belongs to a live call (or to a finished
// deletion whose run the page has not stored yet, pending_runs.h), in this process or another,
// and nobody else touches it; one whose lock can be taken was left by a process that died.
//
// The file is UTF-8 text, one JSON object per line:
//   {"journal":2,"command":"dedupe"|"restore","run_id":"<32 hex>","date":"<UTC, ms>Z"}
//       the header: format, command, the run's id and the moment the command began
//   {"group":N,"original":..,"extension":..,"hash":..,"kept":..,"kept_device":D,
//    "kept_inode":I,"len":L[,"kept_modified_ns":T][,"kept_volume":V]}
//       a deletion's group N: the kept copy as sent and resolved, its identity and length
//   {"group":N,"path":..,"backup":..,"sent":..,"device":D,"inode":I[,"modified_ns":T][,"len":L]
//    [,"volume":V]}
//       `path` (resolved; `sent` as the page sent it), the file D:I, may be moved to `backup`;
//       the file's own modification time (a deletion's run record gives it back at a restore)
//   {"done":N} or {"done":N,"result":<DedupeFileGroup>}
//       group N is finished, its changes durable (with a deletion's record of it)
//   {"recorded":[N,...]}   these groups of the run are stored in the history
// Group and move lines are durable before any of their files moves; a done line is written only
// once the changes of its group are durable on the user's drive (the folders synced), and the
// journal is synced before the command answers. A line that does not parse (a last line torn by
// the crash) is ignored. Journals of format 1 (no identities) are settled too, conservatively.
//
// A file is known by its device and inode, and when its drive comes back under another device
// number (another port, an image attached anew) by its inode and the drive's volume id (its
// UUID, FileOperations::volume_id), or, where the drive has none, by its inode, length and
// modification time as journaled.
//
// Settling an entry looks at the disk, whatever the done lines say, and acts only on the very
// file the entry moved:
//   - backup missing: settled when the backup's folder is there, on the entry's drive; else the
//     drive or folder is away and the entry is waiting;
//   - backup of another identity: not this entry's file, never touched; settled;
//   - path gone: the backup is moved back (never replacing anything);
//   - path with the same content (and another file): the backup is removed;
//   - path of other content or not a regular file: left as it is, logged; settled;
//   - anything that cannot be looked at, or an action that failed: waiting.
// A journal is removed only when every entry is settled, the folders of its entries are synced
// (so that what settled them survives a power cut), and, for a deletion, every group it linked is
// recorded; otherwise it stays and later calls and starts try again. Its removal is synced too.
// Every action is logged under the target "app::commands::backup_journal", what waits at warn
// level.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/result_records.h"
#include "platform/file_operations.h"
#include "platform/result.h"

namespace twinsift::commands {

enum class JournalCommand { kDedupe, kRestore };

// One file that may be moved aside.
struct JournalEntry {
  std::uint64_t group = 0;
  std::string path;    // the user's file, as the work names it
  std::string backup;  // where it waits meanwhile
  std::string sent;    // the path as the page sent it
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // The file's own modification time (nanoseconds since 1970): a deletion's record rebuilt from
  // the disk still gives each path its time back at a restore, and it tells the file again on a
  // drive without a volume id that came back under another device number.
  std::optional<std::int64_t> modified_ns;
  std::optional<std::uint64_t> len = std::nullopt;  // the file's length then
  std::string volume = {};  // its drive's volume id; empty where none is known
};

// A deletion's group: enough to rebuild its record from the disk.
struct JournalGroup {
  std::uint64_t group = 0;
  std::string original;  // the kept copy as sent
  std::string extension;
  std::string hash;
  std::string kept;  // the kept copy resolved
  std::uint64_t kept_device = 0;
  std::uint64_t kept_inode = 0;
  std::uint64_t len = 0;
  // To know the kept copy again, as JournalEntry.
  std::optional<std::int64_t> kept_modified_ns = std::nullopt;
  std::string kept_volume = {};
};

struct SettleReport {
  std::uint64_t journals_settled = 0;  // removed: nothing left to do
  std::uint64_t journals_kept = 0;     // something waits, or a run awaits its record
  std::uint64_t backups_moved_back = 0;
  std::uint64_t backups_removed = 0;
  std::uint64_t entries_left = 0;     // settled by leaving the files as they are
  std::uint64_t entries_waiting = 0;  // to be tried again
  // Why each entry left or waiting (and each journal that could not be settled) was.
  std::vector<std::string> messages;
  // The files that wait under their backup names: no deletion or restore may act on them.
  std::vector<JournalEntry> waiting;
};

// One command call's journal. record, finish and sync may be called from several threads.
class BackupJournal {
 public:
  // Makes `folder` when it is missing, then creates and locks a new journal in it whose header
  // line (with a fresh random run id and the current time) is on disk before this answers.
  static Result<BackupJournal> create(const std::string& folder, JournalCommand command);

  BackupJournal(BackupJournal&& other) noexcept;
  BackupJournal& operator=(BackupJournal&& other) noexcept;
  BackupJournal(const BackupJournal&) = delete;
  BackupJournal& operator=(const BackupJournal&) = delete;
  // Releases the journal (release()): a journal nobody settled stays for a later settling.
  ~BackupJournal();

  // The journal file's path; empty once closed or moved from.
  std::string path() const;
  // 32 lower-case hex digits naming the run; empty once moved from.
  std::string run_id() const;

  // Appends the group lines, then one move line per entry, in one write, and makes them durable
  // before answering: call it before moving any of the entries' paths aside. Refuses the whole
  // call, writing nothing, when a text is not valid UTF-8 or holds a NUL character.
  Result<void> record(const std::vector<JournalGroup>& groups,
                      const std::vector<JournalEntry>& entries);

  // Appends the done line of `group` (with its record when given), without waiting for the
  // disk: call it only once the group's changes are durable. A failure is logged and answered;
  // the group is then settled from the disk later.
  Result<void> finish(std::uint64_t group, const DedupeFileGroup* result = nullptr);

  // Makes every line appended so far durable.
  Result<void> sync();

  // Group `group` failed a change (a roll-back that could not be done, say): settling this
  // journal at the end of the call looks at its files on the disk, whatever its done line says.
  void settle_from_disk(std::uint64_t group);

  // Ends this call's hold on the journal: appends a durable line that marks `recorded` groups
  // stored in the history (none: no line), releases the lock and settles the journal like one a
  // dead process left (settle_journals): it goes only when every entry is settled on a disk
  // that confirmed it and every linked group is recorded; otherwise it stays for later calls and
  // starts. Nothing to do once released or moved from.
  SettleReport settle(platform::FileOperations& files,
                      const std::vector<std::uint64_t>& recorded = {});

  // Releases the lock and leaves the journal file for a later settling. Nothing to do once
  // released or moved from.
  void release();

 private:
  struct State;
  explicit BackupJournal(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

// "journal" in the application data folder; nothing when that folder cannot be determined.
std::optional<std::string> default_journal_folder();

// Settles the entries of every journal in `folder` whose writer is gone (its lock can be taken
// without waiting); journals of live calls are passed over. A deletion's journal with linked
// groups not yet recorded stays for settle_at_start. ".journal.tmp" files whose lock can be
// taken are leftovers of creators killed before they named their journal, and are removed. A
// missing folder has nothing to settle. Users' files are changed only through `files`. Safe to
// run in several threads and processes at once: each journal is settled by one of them.
SettleReport settle_journals(const std::string& folder, platform::FileOperations& files);

// A deletion run left by a process that died: its groups whose entries are all settled and that
// are not yet recorded, each with at least one linked copy.
struct LeftRun {
  std::string journal;                // the journal's path
  DedupeRun run;                      // the run to add to the history
  std::vector<std::uint64_t> groups;  // the journal's numbers of run.groups, in the same order
};

// For the program's start, before the page loads: settles like settle_journals, then answers the
// run of every deletion journal that has groups to record. Each group's record is its done line's
// when there is one, else rebuilt from the disk: a journaled copy whose path now is the kept
// copy's file was linked. Each run's paths are added to the record of linked paths beside
// `folder` (linked_paths_record.h) first; a run whose paths cannot be written is left out, its
// journal kept for the next start.
std::vector<LeftRun> settle_at_start(const std::string& folder, platform::FileOperations& files,
                                     SettleReport* report = nullptr);

// Marks `groups` of the left journal `journal` recorded (a durable line), then settles it again:
// it goes when every entry is settled and every linked group recorded. A journal that is gone
// has nothing to mark.
Result<void> mark_recorded(const std::string& journal, const std::vector<std::uint64_t>& groups,
                           platform::FileOperations& files);

}  // namespace twinsift::commands
