// How the commands that change users' files (deletion and restore) work through their groups.
//
// First, journals that killed runs left behind are settled (also when there are no groups), so
// nothing stays under a backup name.
// Then the groups go in batches: each group is planned (what it claims, which files it may move
// aside, with their identity), every such file gets its backup name here, unique within the
// whole call (BackupNames), the batch's groups and moves are written to this call's journal and
// made durable, and only then does work begin. The work moves a file aside only under the name
// its GroupBackups gives, and only while it still is the journaled file. Groups of a batch that
// share nothing run side by side; groups that share a file or a name run one after another in
// input order, and never at the same time as another call's group on the same files. When the
// journal cannot be written, the work is still called, with backups that answer why not, and
// must then move nothing aside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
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
  std::optional<std::int64_t> modified_ns;  // the copy's own, for the run's record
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

// The work on group g; answers the group's record for its done line (a deletion's), or null.
using GroupWork = std::function<const DedupeFileGroup*(std::size_t, const GroupBackups&)>;

// Answers this call's journal, every line durable, still open and locked, for the caller to
// close or keep; nothing when there is no journal.
std::optional<BackupJournal> run_groups(JournalCommand command, std::size_t count,
                                        const std::function<GroupPlan(std::size_t)>& plan,
                                        const GroupWork& work, platform::FileOperations& files,
                                        const std::optional<std::string>& journal_folder);

}  // namespace twinsift::commands
