#include "main/start_settling.h"

#include <optional>
#include <string>
#include <vector>

#include "base/logging.h"
#include "base/quoted_text.h"
#include "base/visible_text.h"
#include "commands/backup_journal.h"
#include "commands/linked_paths_record.h"
#include "main/run_history.h"

namespace twinsift::main {
namespace {

constexpr base::LogTarget kLog("app::main");

// Each run that a deletion linked but the history never got (the process died, the window
// closed, the page failed or could not save) goes into the page's history.
void record_left_runs(const std::vector<commands::LeftRun>& runs,
                      plugins::store::StorePlugin& store, platform::FileOperations& files) {
  for (const commands::LeftRun& left : runs) {
    if (Result<void> recorded = record_run(store, left.run); !recorded) {
      kLog.error("the run {} of {} could not be added to the history; it is kept in {}: {}",
                 base::visible_text(left.run.run_id), base::visible_text(left.run.date),
                 base::quoted_text(left.journal), base::visible_text(recorded.error().message));
      continue;
    }
    kLog.info("added the run {} of {} with {} linked groups to the history",
              base::visible_text(left.run.run_id), base::visible_text(left.run.date),
              left.run.groups.size());
    if (Result<void> marked = commands::mark_recorded(left.journal, left.groups, files); !marked) {
      // Adding it again at the next start changes nothing: the history knows the run.
      kLog.warn("could not mark the run {} as recorded in {}: {}",
                base::visible_text(left.run.run_id), base::quoted_text(left.journal),
                marked.error().message);
    }
  }
}

}  // namespace

void settle_at_program_start(plugins::store::StorePlugin* store, platform::FileOperations& files) {
  const std::optional<std::string> folder = commands::default_journal_folder();
  if (!folder) return;
  commands::SettleReport report;
  const std::vector<commands::LeftRun> runs = commands::settle_at_start(*folder, files, &report);
  if (report.journals_settled + report.journals_kept > 0) {
    kLog.info(
        "settled the journals of interrupted runs: {} removed, {} kept; {} files moved back, {} "
        "backups removed, {} entries waiting",
        report.journals_settled, report.journals_kept, report.backups_moved_back,
        report.backups_removed, report.entries_waiting);
  }
  if (store == nullptr) return;
  record_left_runs(runs, *store, files);
  // The record of linked paths keeps only the runs a restore can still be asked for.
  const std::string record = commands::linked_paths_record_beside(*folder);
  if (Result<void> kept = keep_record_of_history(*store, record); !kept) {
    kLog.warn("could not drop the runs that left the history from {}: {}",
              base::quoted_text(record), kept.error().message);
  }
}

}  // namespace twinsift::main
