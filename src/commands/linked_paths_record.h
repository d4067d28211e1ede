// The back end's own record of the paths each deletion run linked, so that a restore makes a path
// that is not there only where a real deletion took a copy away: the page's store cannot serve,
// since the page writes it and could list any path there.
//
// The record is the file "linked-paths" in the folder that holds the journal folder (the
// application data folder for the default one), so whoever picks the journal folder picks its
// record too. UTF-8 text, one JSON object per line:
//   {"run_id":"<32 hex>","paths":["<kept copy or linked path, as sent>",...]}
// A run may have several lines (a run rebuilt at a start adds the paths of groups settled later);
// they add up. A line that does not parse (a last line torn by a crash) is ignored, and the next
// line written starts on a line of its own. Lines are appended durably; the record shrinks only
// by an atomic rewrite (keep_only_runs). Writers in this process take turns; only the program's
// start rewrites it, before any command runs.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "commands/recorded_paths.h"
#include "commands/result_records.h"
#include "platform/result.h"

namespace twinsift::commands {

// "linked-paths" beside `journal_folder`.
std::string linked_paths_record_beside(std::string_view journal_folder);

// Adds the kept copies and linked paths of `groups` that link anything, and that the record does
// not hold for `run_id` yet, as one line, durable before answering. Nothing to add writes
// nothing. A missing record is created (private to the user); its folder must exist.
Result<void> record_linked_paths(const std::string& record, std::string_view run_id,
                                 const std::vector<DedupeFileGroup>& groups);

// The paths of the record's runs whose id is in `run_ids`; none for a record that is missing.
Result<RecordedPaths> linked_paths_of_runs(const std::string& record,
                                           const std::unordered_set<std::string>& run_ids);

// Rewrites the record without the runs whose id is not in `run_ids` (and without torn lines):
// a new file takes the name at once and the folder is synced. A record that loses nothing, or is
// missing, is left as it is.
Result<void> keep_only_runs(const std::string& record,
                            const std::unordered_set<std::string>& run_ids);

}  // namespace twinsift::commands
