#include "commands/group_runner.h"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>

#include "base/logging.h"
#include "base/quoted_text.h"
#include "commands/backup_name.h"

namespace twinsift::commands {
namespace {

constexpr base::LogTarget kLog("app::commands::group_runner");

// Groups per batch: one durable journal write each, and a point where all of the batch's work
// has ended before the next begins (where some threads wait for the batch's last groups). A run
// of the size of a whole disk's duplicates takes a few batches.
constexpr std::size_t kBatchGroups = 8192;

}  // namespace

Result<GroupBackups::Backup> GroupBackups::find(const std::string& path) const {
  if (!refusal_) return refusal_.error();
  if (const auto found = backups_.find(path); found != backups_.end()) return found->second;
  return plain_error("no backup was planned for it");
}

std::optional<BackupJournal> run_groups(JournalCommand command, std::size_t count,
                                        const std::function<GroupPlan(std::size_t)>& plan,
                                        const GroupWork& work, platform::FileOperations& files,
                                        const std::optional<std::string>& journal_folder) {
  // Whatever this call is asked to do, what killed runs left behind comes first.
  if (journal_folder) (void)settle_journals(*journal_folder, files);
  if (count == 0) return std::nullopt;
  std::optional<BackupJournal> journal;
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
    tbb::parallel_for(std::size_t{0}, size, [&](std::size_t at) { plans[at] = plan(begin + at); });

    std::vector<GroupBackups> backups(size);
    std::vector<JournalGroup> groups;
    std::vector<JournalEntry> entries;
    for (std::size_t at = 0; at < size; ++at) {
      const std::uint64_t number = begin + at;
      if (plans[at].record) {
        groups.push_back(std::move(*plans[at].record));
        groups.back().group = number;
      }
      for (PlannedMove& move : plans[at].moves) {
        if (backups[at].find(move.path)) continue;  // a path named twice waits under one name
        std::string backup = names.take(move.path);
        entries.push_back(JournalEntry{number, move.path, backup, std::move(move.sent), move.device,
                                       move.inode, move.modified_ns});
        backups[at].add(std::move(move.path),
                        GroupBackups::Backup{std::move(backup), move.device, move.inode});
      }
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
    tbb::parallel_for(std::size_t{0}, runs.size(), [&](std::size_t r) {
      for (const std::size_t at : runs[r]) {
        const ClaimTable::Held held = ClaimTable::process().take(claims[at]);
        const DedupeFileGroup* record = work(begin + at, backups[at]);
        if (journal) journal->finish(begin + at, record);
      }
    });
  }
  // The done lines, and with them the deletion's record of what it linked, are durable before
  // the command answers.
  if (journal) {
    if (Result<void> synced = journal->sync(); !synced) {
      kLog.warn("could not sync the journal {}: {}", base::quoted_text(journal->path()),
                synced.error().message);
    }
  }
  return journal;
}

}  // namespace twinsift::commands
