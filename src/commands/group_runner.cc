#include "commands/group_runner.h"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>

#include "commands/backup_journal.h"

namespace twinsift::commands {
namespace {

// Groups per batch: one durable journal write each, and a point where all of the batch's work
// has ended before the next begins (where some threads wait for the batch's last groups). A run
// of the size of a whole disk's duplicates takes a few batches.
constexpr std::size_t kBatchGroups = 8192;

}  // namespace

void run_groups(std::size_t count, const std::function<GroupPlan(std::size_t)>& plan,
                const std::function<void(std::size_t, const BackupPermission&)>& work,
                platform::FileOperations& files, const std::optional<std::string>& journal_folder) {
  // Whatever this call is asked to do, what killed runs left behind comes first.
  if (journal_folder) (void)settle_journals(*journal_folder, files);
  if (count == 0) return;
  std::optional<BackupJournal> journal;
  BackupPermission journal_written;
  if (!journal_folder) {
    journal_written = plain_error("the application's data folder cannot be determined");
  } else {
    Result<BackupJournal> created = BackupJournal::create(*journal_folder);
    if (created) {
      journal.emplace(std::move(*created));
    } else {
      journal_written =
          error_in_context(created.error(), "the backup journal could not be written");
    }
  }

  for (std::size_t begin = 0; begin < count; begin += kBatchGroups) {
    const std::size_t size = std::min(kBatchGroups, count - begin);
    std::vector<GroupPlan> plans(size);
    tbb::parallel_for(std::size_t{0}, size, [&](std::size_t at) { plans[at] = plan(begin + at); });

    BackupPermission permission = journal_written;
    if (journal) {
      std::vector<JournalEntry> entries;
      for (std::size_t at = 0; at < size; ++at) {
        for (const auto& [path, backup] : plans[at].moves) {
          entries.push_back(JournalEntry{begin + at, path, backup});
        }
      }
      if (Result<void> recorded = journal->record(entries); !recorded) {
        permission = error_in_context(recorded.error(), "the backup journal could not be written");
      }
    }

    std::vector<FileClaim> claims(size);
    for (std::size_t at = 0; at < size; ++at) claims[at] = std::move(plans[at].claim);
    const std::vector<std::vector<std::size_t>> runs = independent_runs(claims);
    tbb::parallel_for(std::size_t{0}, runs.size(), [&](std::size_t r) {
      for (const std::size_t at : runs[r]) {
        const ClaimTable::Held held = ClaimTable::process().take(claims[at]);
        work(begin + at, permission);
        if (journal) journal->finish(begin + at);
      }
    });
  }
}

}  // namespace twinsift::commands
