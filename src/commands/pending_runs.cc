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

struct Registry {
  std::mutex mutex;
  std::map<std::string, BackupJournal, std::less<>> journals;  // by run id
};

Registry& registry() {
  // Never destroyed: journals still waiting at exit stay on disk for the next start.
  static Registry* const runs = new Registry;
  return *runs;
}

}  // namespace

void keep_until_recorded(BackupJournal journal) {
  std::string id = journal.run_id();
  Registry& runs = registry();
  const std::lock_guard lock(runs.mutex);
  runs.journals.insert_or_assign(std::move(id), std::move(journal));
}

void run_recorded(std::string_view run_id) {
  std::optional<BackupJournal> journal;
  {
    Registry& runs = registry();
    const std::lock_guard lock(runs.mutex);
    const auto found = runs.journals.find(run_id);
    if (found == runs.journals.end()) return;
    journal.emplace(std::move(found->second));
    runs.journals.erase(found);
  }
  const std::string path = journal->path();
  if (Result<void> closed = journal->close(); !closed) {
    kLog.warn("could not remove the journal {} of the recorded run {}: {}", base::quoted_text(path),
              run_id, closed.error().message);
  }
}

bool runs_awaiting_record() {
  Registry& runs = registry();
  const std::lock_guard lock(runs.mutex);
  return !runs.journals.empty();
}

}  // namespace twinsift::commands
