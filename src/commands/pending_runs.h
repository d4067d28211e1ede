// The deletion runs whose record the page has not stored yet. A deletion that linked anything
// answers its run's id and leaves its journal here, still locked: the journal is the back end's
// own record of the run (its done lines hold every linked group), so that a run lost between the
// answer and the page's store (a crash, a closed window, a page error, a full disk) is found and
// recorded at the next start (settle_at_start). The page reports each stored run with the
// command run_recorded; then its journal goes.
#pragma once

#include <string_view>

#include "commands/backup_journal.h"

namespace twinsift::commands {

// Keeps `journal` (whose run linked something) until its run is reported stored.
void keep_until_recorded(BackupJournal journal);

// The run `run_id` is stored: removes its journal. An unknown id is fine (nothing to do).
void run_recorded(std::string_view run_id);

// Whether any run of this process still awaits its record (closing now would leave it to the
// next start).
bool runs_awaiting_record();

}  // namespace twinsift::commands
