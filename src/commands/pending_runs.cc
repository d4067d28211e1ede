/*
 * Holds finished deletion runs' journals in a process-wide map keyed by run id, under a mutex,
 * until the page reports the run stored. keep_until_recorded files a journal together with its
 * linked group numbers. run_recorded removes the entry and settles that journal.
 * runs_awaiting_record tells whether any entry remains.
 */
#include "commands/pending_runs.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "base/logging.h"
#include "base/quoted_text.h"

namespace twinsift::commands {
namespace {

constexpr base::LogTarget kLog("app::commands::pending_runs");

// A journal paired with the numbers of the groups its run linked, which settle needs.
struct Pending {
  BackupJournal journal;
  std::vector<std::uint64_t> linked;
};

struct Registry {
  std::mutex mutex;
  std::map<std::string, Pending, std::less<>> journals;  // by run id
};

Registry& registry() {
  // Never destroyed: journals still waiting at exit stay on disk for the next start.
  static Registry* const runs = new Registry;
  return *runs;
}

}  // namespace

void keep_until_recorded(BackupJournal journal, std::vector<std::uint64_t> linked) {
  std::string id = journal.run_id();
  Registry& runs = registry();
  const std::lock_guard lock(runs.mutex);
  // A second journal for the same run id replaces the first one.
  runs.journals.insert_or_assign(std::move(id), Pending{std::move(journal), std::move(linked)});
}

void run_recorded(std::string_view run_id, platform::FileOperations& files) {
  std::optional<Pending> pending;
  {
    Registry& runs = registry();
    const std::lock_guard lock(runs.mutex);
    const auto found = runs.journals.find(run_id);
    if (found == runs.journals.end()) return;
    // The entry is moved out and erased while locked, and settled after the lock is released, so
    // disk work never blocks other callers. A repeated report for the same id then finds nothing.
    pending.emplace(std::move(found->second));
    runs.journals.erase(found);
  }
  const std::string path = pending->journal.path();
  const SettleReport report = pending->journal.settle(files, pending->linked);
  // A count of zero means the journal was not removed and stays on disk for a later settling.
  if (report.journals_settled == 0) {
    kLog.info("the journal {} of the recorded run {} stays for a later settling",
              base::quoted_text(path), run_id);
  }
}

bool runs_awaiting_record() {
  Registry& runs = registry();
  const std::lock_guard lock(runs.mutex);
  return !runs.journals.empty();
}

}  // namespace twinsift::commands
