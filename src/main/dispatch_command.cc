/*
 * Routes a page command by name through a fixed table to a handler that reads its JSON arguments,
 * calls the commands layer and turns the result into an answer of JSON text or a message. At-once
 * commands answer before dispatch returns, and the others become tasks on a shared worker pool.
 * Deletions and restores are counted from dispatch until their responder returns, and
 * file_commands_running reads that count. The file operations and the recorded-paths source are
 * process-wide settings, read afresh by each command that uses them.
 */
#include "main/dispatch_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

#include "base/logging.h"
#include "base/thread_pool.h"
#include "base/visible_text.h"
#include "commands/dedupe.h"
#include "commands/failures_standing.h"
#include "commands/list_drives.h"
#include "commands/pending_runs.h"
#include "commands/restore_duplicates.h"
#include "commands/scan_duplicates.h"
#include "commands/scan_gaps.h"
#include "commands/user_language.h"
#include "json/command_arguments.h"
#include "json/json_write.h"
#include "platform/disks.h"
#include "platform/file_operations.h"

namespace twinsift::main {
namespace {

constexpr base::LogTarget kLog("app::main::dispatch_command");

// The workers of command tasks: made on first use, at least four so that a long scan never
// keeps a drive list or a second scan waiting.
base::ThreadPool* task_runtime() {
  // If creating the pool fails, the pointer stays null for the rest of the program, because
  // call_once does not run again, and every worker command is then answered with a failure.
  static std::once_flag made;
  static std::unique_ptr<base::ThreadPool> pool;
  std::call_once(made, [] {
    // With two processors this gives four workers, and with sixteen it gives sixteen.
    const std::size_t workers = std::max<std::size_t>(4, platform::processor_count());
    Result<std::unique_ptr<base::ThreadPool>> created = base::ThreadPool::create(workers);
    if (created) pool = std::move(*created);
  });
  return pool.get();
}

// The operations the deletion and the restore change files through.
std::atomic<platform::FileOperations*> command_files{nullptr};

platform::FileOperations& file_operations() {
  // The pointer is null until use_file_operations stores one, and until then the confined
  // operations are used; the atomic lets a worker read it while another thread sets it.
  platform::FileOperations* files = command_files.load();
  return files != nullptr ? *files : platform::confined_file_operations();
}

RecordedPathsSource& recorded_paths_source() {
  // A function-local static, so the source exists as an empty std::function from its first use
  // until use_recorded_paths replaces it.
  static RecordedPathsSource source;
  return source;
}

// The history as it is now: a path that left it since may not be made again.
commands::RecordedPaths recorded_paths_now() {
  const RecordedPathsSource& source = recorded_paths_source();
  if (!source) return {};
  Result<commands::RecordedPaths> recorded = source();
  if (!recorded) {
    kLog.warn("the history could not be read; this restore makes no missing path anew: {}",
              base::visible_text(recorded.error().message));
    return {};
  }
  return std::move(*recorded);
}

shell::InvokeAnswer failure(std::string message) {
  return shell::InvokeAnswer{false, std::move(message)};
}

template <class T>
shell::InvokeAnswer answer_of(Result<T> result) {
  // A failed result keeps only its message, and a successful one is written as JSON text for the
  // answer.
  if (!result) return failure(result.error().message);
  return shell::InvokeAnswer{true, json::json_text(*result)};
}

void run_task(std::string name, shell::InvokeResponder respond,
              std::function<shell::InvokeAnswer()> body) {
  struct Task {
    std::string name;
    shell::InvokeResponder respond;
    std::function<shell::InvokeAnswer()> body;
    // Every path through this ends in exactly one respond call: an exception from the body becomes
    // a failure that names the command, so the page is never left waiting.
    void operator()() {
      shell::InvokeAnswer answer;
      try {
        answer = body();
      } catch (const std::exception& fault) {
        answer = failure(fmt::format("command {} failed unexpectedly: {}", name, fault.what()));
      } catch (...) {
        answer = failure(fmt::format("command {} failed unexpectedly", name));
      }
      respond(std::move(answer));
    }
  };
  Task task{std::move(name), std::move(respond), std::move(body)};
  base::ThreadPool* runtime = task_runtime();
  // Without a pool, the call is answered here on the calling thread; a counted responder still
  // brings its count back down.
  if (runtime == nullptr) {
    task.respond(failure(fmt::format("command {} could not start: no worker thread", task.name)));
    return;
  }
  runtime->submit(std::move(task));
}

shell::InvokeAnswer scan_duplicates(std::string_view name, std::string arguments) {
  Result<std::vector<std::string>> dirs =
      json::read_command_argument<std::vector<std::string>>(name, "dirs", arguments);
  // A missing or mistyped argument is answered as a failure before any command work starts.
  if (!dirs) return failure(dirs.error().message);
  return answer_of(commands::scan_duplicates(*dirs));
}

shell::InvokeAnswer dedupe(std::string_view name, std::string arguments) {
  Result<std::vector<commands::DuplicateGroup>> groups =
      json::read_command_argument<std::vector<commands::DuplicateGroup>>(name, "groups", arguments);
  if (!groups) return failure(groups.error().message);
  // commands::dedupe gives a plain value, so once the groups are read this always answers success.
  return shell::InvokeAnswer{true, json::json_text(commands::dedupe(*groups, file_operations()))};
}

shell::InvokeAnswer restore_duplicates(std::string_view name, std::string arguments) {
  Result<std::vector<commands::DedupeFileGroup>> groups =
      json::read_command_argument<std::vector<commands::DedupeFileGroup>>(name, "groups",
                                                                          arguments);
  if (!groups) return failure(groups.error().message);
  // The recorded paths are read on the worker when the restore runs, not when it was dispatched.
  return shell::InvokeAnswer{true, json::json_text(commands::restore_duplicates(
                                       *groups, recorded_paths_now(), file_operations()))};
}

shell::InvokeAnswer run_recorded(std::string_view name, std::string arguments) {
  Result<std::string> run_id = json::read_command_argument<std::string>(name, "run_id", arguments);
  if (!run_id) return failure(run_id.error().message);
  commands::run_recorded(*run_id, file_operations());
  // The answer is the JSON text null: the page learns only that the call ended.
  return shell::InvokeAnswer{true, "null"};
}

shell::InvokeAnswer failures_standing(std::string_view name, std::string arguments) {
  Result<std::vector<commands::RememberedFailure>> failures =
      json::read_command_argument<std::vector<commands::RememberedFailure>>(name, "failures",
                                                                            arguments);
  if (!failures) return failure(failures.error().message);
  return shell::InvokeAnswer{
      true, json::json_text(commands::failures_standing(*failures, file_operations()))};
}

// The name and arguments are ignored, so any arguments are accepted.
shell::InvokeAnswer scan_gaps(std::string_view, std::string) {
  return shell::InvokeAnswer{true, json::json_text(commands::scan_gaps())};
}

shell::InvokeAnswer list_drives(std::string_view, std::string) {
  return answer_of(commands::list_drives());
}

shell::InvokeAnswer get_user_language(std::string_view, std::string) {
  return shell::InvokeAnswer{true, json::json_text(commands::get_user_language())};
}

enum class Runs : std::uint8_t {
  kOnWorker,  // file work: a task on the workers, so the caller never waits for it
  kAtOnce,    // answered on the calling thread
};

struct Command {
  std::string_view name;
  Runs runs;
  shell::InvokeAnswer (*handle)(std::string_view name, std::string arguments);
};

// Searched linearly by name, so a name listed twice would reach only its first entry; each handler
// gets the table's name to pass to read_command_argument.
constexpr std::array kCommands{
    Command{"scan_duplicates", Runs::kOnWorker, scan_duplicates},
    Command{"scan_gaps", Runs::kAtOnce, scan_gaps},
    Command{"dedupe", Runs::kOnWorker, dedupe},
    Command{"restore_duplicates", Runs::kOnWorker, restore_duplicates},
    Command{"run_recorded", Runs::kOnWorker, run_recorded},
    Command{"failures_standing", Runs::kOnWorker, failures_standing},
    Command{"list_drives", Runs::kOnWorker, list_drives},
    Command{"get_user_language", Runs::kAtOnce, get_user_language},
};

// Deletions and restores move files aside until their links or copies are in place: the
// program must not end while one is at work.
std::atomic<std::size_t> file_commands_at_work{0};

// Only these two are counted; run_recorded and failures_standing also receive file operations but
// do not hold up a close.
bool changes_files(std::string_view name) {
  return name == "dedupe" || name == "restore_duplicates";
}

// Counts the command from now until its answer has been handed on.
shell::InvokeResponder counted(shell::InvokeResponder respond) {
  // Incremented before the task is queued, so a close that checks before the worker starts still
  // sees it; with two deletions dispatched and one answered, the count is one.
  file_commands_at_work.fetch_add(1);
  return [respond = std::move(respond)](shell::InvokeAnswer answer) {
    respond(std::move(answer));
    file_commands_at_work.fetch_sub(1);
  };
}

}  // namespace

std::size_t file_commands_running() { return file_commands_at_work.load(); }

// Only the pointer is kept, and commands that run after this call use the new operations.
void use_file_operations(platform::FileOperations& files) { command_files.store(&files); }

void use_recorded_paths(RecordedPathsSource source) { recorded_paths_source() = std::move(source); }

bool runs_awaiting_record() { return commands::runs_awaiting_record(); }

void dispatch_command(std::string_view name, std::string arguments,
                      shell::InvokeResponder respond) {
  // Compares each entry's name, through the member projection, with the requested one.
  const auto command = std::ranges::find(kCommands, name, &Command::name);
  if (command == kCommands.end()) {
    respond(shell::command_not_found(name));
    return;
  }
  if (command->runs == Runs::kAtOnce) {
    // Runs on the caller's thread, so the responder has been called before dispatch returns.
    respond(command->handle(command->name, std::move(arguments)));
    return;
  }
  // Wrapping only after the at-once return means those commands are never counted.
  if (changes_files(command->name)) respond = counted(std::move(respond));
  run_task(std::string(command->name), std::move(respond),
           [handle = command->handle, name = command->name, arguments = std::move(arguments)] {
             return handle(name, arguments);
           });
}

}  // namespace twinsift::main
