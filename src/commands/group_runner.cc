#include "commands/group_runner.h"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <unordered_set>

#include "base/logging.h"
#include "base/quoted_text.h"
#include "commands/backup_name.h"
#include "commands/change_tracker.h"

namespace twinsift::commands {
namespace {

// Whether a failed sync means the drive may not hold the changes (an I/O error, a drive gone or
// full), rather than a folder that its path no longer reaches.
bool drive_failure(const Error& error) {
  switch (error.code) {
    case EIO:
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case ENXIO:
    case ENODEV:
    case ENOTCONN:  // a FUSE drive whose daemon ended
    case ESTALE:
      return true;
    default:
      return false;
  }
}

constexpr base::LogTarget kLog("app::commands::group_runner");

// Groups per batch: one durable journal write each, one sync of the folders the batch changed,
// and a point where all of the batch's work has ended before the next begins (where some threads
// wait for the batch's last groups). A run of the size of a whole disk's duplicates takes a few
// batches.
constexpr std::size_t kBatchGroups = 8192;

// Syncs every folder the batch's groups changed, each once and several at a time; answers why
// each folder that failed did.
std::map<std::string, Error> sync_folders(const std::vector<std::unique_ptr<ChangeTracker>>& work,
                                          platform::FileOperations& files) {
  std::set<std::string> unique;
  for (const auto& tracker : work) {
    if (!tracker) continue;
    std::set<std::string> folders = tracker->folders();
    unique.merge(folders);
  }
  const std::vector<std::string> folders(unique.begin(), unique.end());
  std::vector<std::optional<Error>> failures(folders.size());
  tbb::parallel_for(std::size_t{0}, folders.size(), [&](std::size_t at) {
    if (Result<void> synced = files.sync_folder(folders[at]); !synced) {
      failures[at] = synced.error();
    }
  });
  std::map<std::string, Error> failed;
  for (std::size_t at = 0; at < folders.size(); ++at) {
    if (!failures[at]) continue;
    // A folder that can no longer be reached by its path (moved, or replaced by a symbolic link
    // by another user of a shared folder) cannot be synced by it; the drive did not fail, and
    // the system writes its changes out as it always does.
    if (!drive_failure(*failures[at])) {
      kLog.warn("could not sync {}: {}", base::quoted_text(folders[at]), failures[at]->message);
      continue;
    }
    kLog.error("the drive did not confirm the changes in {}: {}", base::quoted_text(folders[at]),
               failures[at]->message);
    failed.emplace(folders[at], std::move(*failures[at]));
  }
  return failed;
}

// Why a group's changes are not known to be durable, if they are not. A change that failed
// with an I/O error left its folder as the folder's sync then finds it: that sync tells.
std::optional<Error> unconfirmed_by_drive(const ChangeTracker& tracker,
                                          const std::map<std::string, Error>& failed_folders) {
  for (const std::string& folder : tracker.folders()) {
    if (const auto found = failed_folders.find(folder); found != failed_folders.end()) {
      return error_in_context(found->second, fmt::format("the folder {} could not be synced",
                                                         base::quoted_text(folder)));
    }
  }
  return std::nullopt;
}

// Whether something (a file, a link, a folder) is at `name` already: a name another member of a
// shared folder made, or a file no journal of this user holds. A name that cannot be looked at
// counts as free; moving aside to it then says why.
bool name_taken(platform::FileOperations& files, const std::string& name) {
  const Result<platform::FileStatus> found = files.entry_status(name);
  return found.ok();
}

// How many further names a file may try when its backup names are taken: enough for any folder
// that was not filled with them on purpose.
constexpr int kMaxTakenNames = 32;

// Gives every entry whose backup name something else holds already the next name that is free,
// so the file can still be moved aside; the names are looked at several at a time. When no free
// one turns up, the entry keeps the last name tried, and moving aside says that it is taken.
void pass_over_taken_names(std::vector<JournalEntry>& entries, BackupNames& names,
                           platform::FileOperations& files) {
  std::vector<char> taken(entries.size(), 0);
  tbb::parallel_for(std::size_t{0}, entries.size(), [&](std::size_t at) {
    taken[at] = name_taken(files, entries[at].backup) ? 1 : 0;
  });
  for (std::size_t at = 0; at < entries.size(); ++at) {
    if (!taken[at]) continue;
    JournalEntry& entry = entries[at];
    for (int tried = 0; tried < kMaxTakenNames && name_taken(files, entry.backup); ++tried) {
      kLog.info("the backup name {} is taken; trying another", base::quoted_text(entry.backup));
      entry.backup = names.take(entry.path);
    }
  }
}

}  // namespace

Result<GroupBackups::Backup> GroupBackups::find(const std::string& path) const {
  if (!refusal_) return refusal_.error();
  if (const auto found = backups_.find(path); found != backups_.end()) return found->second;
  return plain_error("no backup was planned for it");
}

std::string VolumeIds::of(platform::FileOperations& files, const std::string& path,
                          std::uint64_t device) {
  {
    std::lock_guard lock(mutex_);
    if (const auto found = known_.find(device); found != known_.end()) return found->second;
  }
  const Result<std::string> id = files.volume_id(path);
  std::string known = id ? *id : std::string();
  std::lock_guard lock(mutex_);
  return known_.try_emplace(device, std::move(known)).first->second;
}

WaitingFiles::WaitingFiles(const std::vector<JournalEntry>& entries) {
  for (const JournalEntry& entry : entries) {
    identities_.emplace(entry.device, entry.inode);
    backups_.insert(entry.backup);
  }
}

bool WaitingFiles::hold(const std::string& path, const Result<platform::FileStatus>& found) const {
  if (is_backup_name(path) || backups_.contains(path)) return true;
  return found && identities_.contains({found->device, found->inode});
}

GroupsEnd run_groups(JournalCommand command, std::size_t count, const GroupSteps& steps,
                     platform::FileOperations& files,
                     const std::optional<std::string>& journal_folder) {
  // Whatever this call is asked to do, what killed runs left behind comes first.
  WaitingFiles waiting;
  if (journal_folder) waiting = WaitingFiles(settle_journals(*journal_folder, files).waiting);
  GroupsEnd end;
  if (count == 0) return end;
  std::optional<BackupJournal>& journal = end.journal;
  Result<void> journal_written;
  if (!journal_folder) {
    journal_written = plain_error("the application's data folder cannot be determined");
  } else {
    Result<BackupJournal> created = BackupJournal::create(*journal_folder, command);
    if (created) {
      journal.emplace(std::move(*created));
    } else {
      journal_written =
          error_in_context(created.error(), "the backup journal could not be written");
    }
  }

  BackupNames names;  // one per call: no two of its files ever wait under one name
  for (std::size_t begin = 0; begin < count; begin += kBatchGroups) {
    const std::size_t size = std::min(kBatchGroups, count - begin);
    std::vector<GroupPlan> plans(size);
    tbb::parallel_for(std::size_t{0}, size,
                      [&](std::size_t at) { plans[at] = steps.plan(begin + at, waiting); });

    std::vector<GroupBackups> backups(size);
    std::vector<JournalGroup> groups;
    std::vector<JournalEntry> entries;
    std::vector<std::size_t> entry_groups;  // the batch index of each entry's group
    for (std::size_t at = 0; at < size; ++at) {
      const std::uint64_t number = begin + at;
      if (plans[at].record) {
        groups.push_back(std::move(*plans[at].record));
        groups.back().group = number;
      }
      std::unordered_set<std::string> named;  // a path named twice waits under one name
      for (PlannedMove& move : plans[at].moves) {
        if (!named.insert(move.path).second) continue;
        std::string backup = names.take(move.path);
        entries.push_back(JournalEntry{number, std::move(move.path), std::move(backup),
                                       std::move(move.sent), move.device, move.inode,
                                       move.modified_ns, move.len, std::move(move.volume)});
        entry_groups.push_back(at);
      }
    }
    pass_over_taken_names(entries, names, files);
    for (std::size_t at = 0; at < entries.size(); ++at) {
      const JournalEntry& entry = entries[at];
      backups[entry_groups[at]].add(entry.path,
                                    GroupBackups::Backup{entry.backup, entry.device, entry.inode});
    }
    Result<void> permission = journal_written;
    if (journal && permission) {
      if (Result<void> recorded = journal->record(groups, entries); !recorded) {
        permission = error_in_context(recorded.error(), "the backup journal could not be written");
      }
    }
    if (!permission) {
      for (GroupBackups& group : backups) group.refuse(permission.error());
    }

    std::vector<FileClaim> claims(size);
    for (std::size_t at = 0; at < size; ++at) claims[at] = std::move(plans[at].claim);
    const std::vector<std::vector<std::size_t>> runs = independent_runs(claims);
    std::vector<std::unique_ptr<ChangeTracker>> trackers(size);
    std::vector<const DedupeFileGroup*> records(size, nullptr);
    tbb::parallel_for(std::size_t{0}, runs.size(), [&](std::size_t r) {
      for (const std::size_t at : runs[r]) {
        const ClaimTable::Held held = ClaimTable::process().take(claims[at]);
        trackers[at] = std::make_unique<ChangeTracker>(files);
        records[at] = steps.work(begin + at, backups[at], *trackers[at]);
      }
    });

    // The batch's changes reach the disk before any line that lets a settling pass them over.
    const std::map<std::string, Error> failed_folders = sync_folders(trackers, files);
    for (std::size_t at = 0; at < size; ++at) {
      if (!trackers[at]) continue;
      if (std::optional<Error> why = unconfirmed_by_drive(*trackers[at], failed_folders)) {
        steps.unconfirmed(begin + at, *why);
        continue;
      }
      if (!journal) continue;
      if (Result<void> done = journal->finish(begin + at, records[at]);
          !done && !end.record_failure) {
        end.record_failure = done.error();
      }
      // A change that found its path gone (a drive unmounted under the work) may have left a
      // file under its backup name: the journal's own settling looks at the group's files.
      if (trackers[at]->path_lost()) journal->settle_from_disk(begin + at);
    }
    if (journal) {
      if (Result<void> synced = journal->sync(); !synced) {
        kLog.warn("could not sync the journal {}: {}", base::quoted_text(journal->path()),
                  synced.error().message);
        if (!end.record_failure) {
          end.record_failure = error_in_context(synced.error(), "Could not sync the journal");
        }
      }
    }
  }
  return end;
}

}  // namespace twinsift::commands
