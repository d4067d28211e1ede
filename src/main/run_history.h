// The back end's own way into the page's history of deletion runs (the key "dedupe_results" of
// the page's store): a run the page may never have stored (the window closed, the program killed,
// the page failed) is added to it, so that its groups can still be restored.
//
// Adding is safe to repeat: a run is known by its "run_id", and a run already in the history only
// gets the groups it does not have yet (a group is known by its "original" and "hash"), their
// space_saved added to its own. Nothing else changes: no other key, no other run. A history that
// is not a list (the page could not use it either) is never dropped: it is kept under a key of
// its own, "dedupe_results.mistyped-<UTC time>" (with "-1", "-2" ... when that key is taken),
// logged at warn level, and a new list starts with the run.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <unordered_set>

#include "commands/recorded_paths.h"
#include "commands/result_records.h"
#include "platform/result.h"
#include "plugins/store/store_file.h"
#include "plugins/store/store_plugin.h"

namespace twinsift::main {

// The store the page keeps its settings and history in, and the history's key there.
inline constexpr std::string_view kPageStore = ".atoms-storage.dat";
inline constexpr std::string_view kRunHistoryKey = "dedupe_results";

// Adds `run` to the history in `keys` as said above; `now` dates a history kept aside. A run
// whose groups all are there already changes nothing.
Result<void> add_run_to_history(plugins::store::StoreKeys& keys, const commands::DedupeRun& run,
                                std::chrono::system_clock::time_point now);

// Adds `run` to the page's store through `store` (after the page's calls queued before) and
// saves it; answers the failure of either, as StorePlugin::update says.
Result<void> record_run(plugins::store::StorePlugin& store, const commands::DedupeRun& run);

// The ids ("run_id") of the history's runs in `keys`; a run without one (stored by an older
// version) has none, and what is not of that form is passed over.
std::unordered_set<std::string> history_run_ids_in(const plugins::store::StoreTexts& keys);

// The same for the page's store as `store` holds it now (after the page's calls queued before);
// nothing is changed or saved.
Result<std::unordered_set<std::string>> history_run_ids(plugins::store::StorePlugin& store);

// The paths a restore may make anew: those the back end's `record` (linked_paths_record.h) holds
// for the runs still in the history. The page only chooses which runs stay, so it can narrow
// these paths but never add one.
Result<commands::RecordedPaths> recorded_paths(plugins::store::StorePlugin& store,
                                               const std::string& record);

// Drops from `record` the runs that left the history, so that it stays as small as the history.
Result<void> keep_record_of_history(plugins::store::StorePlugin& store, const std::string& record);

}  // namespace twinsift::main
