// How the commands that change users' files (deletion and restore) work through their groups.
//
// First, journals that killed runs left behind are settled (also when there are no groups), so
// nothing stays under a backup name; the files their waiting entries hold are handed to the
// planning, which must leave them alone (WaitingFiles).
// Then the groups go in batches: each group is planned (what it claims, which files it may move
// aside, with their identity), every such file gets its backup name here, unique within the
// whole call (BackupNames), the batch's groups and moves are written to this call's journal and
// made durable, and only then does work begin. The work moves a file aside only under the name
// its GroupBackups gives, and only while it still is the journaled file, and changes files only
// through the FileOperations it is handed. Groups of a batch that share nothing run side by side;
// groups that share a file or a name run one after another in input order, and never at the same
// time as another call's group on the same files. When the journal cannot be written, the work
// is still called, with backups that answer why not, and must then move nothing aside.
// When a batch's work has ended, every folder it changed is synced, and only then are the done
// lines of its groups written (and the journal synced): a done line never reaches the disk before
// the changes it speaks of. A group whose changes its drive did not confirm (a failed sync, an
// I/O error) gets no done line; it is handed to `unconfirmed`, and settling finds its state on the
// disk later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "commands/backup_journal.h"
#include "commands/file_claims.h"
#include "platform/file_operations.h"
#include "platform/result.h"

namespace twinsift::commands {

// A file a group may move aside: the path the work uses, the path as sent, and the identity of
// the entry at the path when planned.
struct PlannedMove {
  std::string path;
  std::string sent;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // The file's own, for the run's record, and with its length and its drive's volume id, to
  // know the file again on a drive that comes back under another device number.
  std::optional<std::int64_t> modified_ns;
  std::optional<std::uint64_t> len = std::nullopt;
  std::string volume = {};
};

struct GroupPlan {
  FileClaim claim;
  std::vector<PlannedMove> moves;
  // A deletion's group line (its number is filled in by the runner).
  std::optional<JournalGroup> record;
};

// The backups a group may make: for each planned path, its name and the file it must be.
class GroupBackups {
 public:
  struct Backup {
    std::string name;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };

  GroupBackups() = default;
  // A group that may move nothing aside, for `why`.
  explicit GroupBackups(Error why) : refusal_(std::move(why)) {}

  // The first backup planned for a path counts.
  void add(std::string path, Backup backup) {
    backups_.emplace(std::move(path), std::move(backup));
  }
  void refuse(Error why) { refusal_ = std::move(why); }

  // The planned backup of `path`, or why it may not be moved aside.
  Result<Backup> find(const std::string& path) const;

 private:
  Result<void> refusal_;
  std::unordered_map<std::string, Backup> backups_;
};

// The files that entries of earlier journals keep, waiting to be put back: no group may move,
// link or copy over them, nor over anything under a backup name (another user's, say).
class WaitingFiles {
 public:
  WaitingFiles() = default;
  explicit WaitingFiles(const std::vector<JournalEntry>& entries);

  // Whether the file at `path` (`found`, where it could be looked at) must be left alone.
  bool hold(const std::string& path, const Result<platform::FileStatus>& found) const;

 private:
  std::set<std::pair<std::uint64_t, std::uint64_t>> identities_;  // device, inode
  std::unordered_set<std::string> backups_;
};

// The volume id (FileOperations::volume_id) of each drive a call meets, asked once per device
// number rather than once per file; an id that cannot be read is empty. Safe for several threads.
class VolumeIds {
 public:
  std::string of(platform::FileOperations& files, const std::string& path, std::uint64_t device);

 private:
  std::mutex mutex_;
  std::unordered_map<std::uint64_t, std::string> known_;
};

// How a call works through its groups.
struct GroupSteps {
  // Plans group g.
  std::function<GroupPlan(std::size_t, const WaitingFiles&)> plan;
  // The work on group g, changing files only through the operations it is given; answers the
  // group's record for its done line (a deletion's), or null.
  std::function<const DedupeFileGroup*(std::size_t, const GroupBackups&, platform::FileOperations&)>
      work;
  // Group g's changes were not confirmed by its drive (`why`): its answer must not claim them.
  std::function<void(std::size_t, const Error&)> unconfirmed;
};

struct GroupsEnd {
  // This call's journal, still open and locked, for the caller to settle or keep; nothing when
  // there is none.
  std::optional<BackupJournal> journal;
  // Why the journal could not hold every durable group's done line, if it could not: its run may
  // then not be found again after a crash.
  std::optional<Error> record_failure;
};

GroupsEnd run_groups(JournalCommand command, std::size_t count, const GroupSteps& steps,
                     platform::FileOperations& files,
                     const std::optional<std::string>& journal_folder);

}  // namespace twinsift::commands
