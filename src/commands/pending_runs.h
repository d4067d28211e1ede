// The deletion runs whose record the page has not stored yet. A deletion that linked anything
// answers its run's id and leaves its journal here, still locked: the journal is the back end's
// own record of the run (its done lines hold every linked group), so that a run lost between the
// answer and the page's store (a crash, a closed window, a page error, a full disk) is found and
// recorded at the next start (settle_at_start). The page reports each stored run with the
// command run_recorded; then its journal goes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "commands/backup_journal.h"
#include "platform/file_operations.h"

namespace twinsift::commands {

// Keeps `journal` (whose run linked something in its groups `linked`, by the journal's numbers)
// until its run is reported stored.
void keep_until_recorded(BackupJournal journal, std::vector<std::uint64_t> linked);

// The run `run_id` is stored: its linked groups are marked recorded and the journal is settled
// through `files` (it goes once every entry is settled and confirmed on the disk, see
// BackupJournal::settle). An unknown id is fine (nothing to do).
void run_recorded(std::string_view run_id,
                  platform::FileOperations& files = platform::confined_file_operations());

// Whether any run of this process still awaits its record (closing now would leave it to the
// next start).
bool runs_awaiting_record();

}  // namespace twinsift::commands
