/*
 * Routes page commands by name. Long-running commands read their one argument from the JSON
 * argument text and run on a shared worker pool. A task's answer, including one made from a caught
 * exception, goes back through its responder. get_user_language and unknown names are answered at
 * once on the calling thread. Success answers carry json_text of the result; failures carry a
 * message.
 */
#include "main/command_dispatcher.h"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <mutex>

#include "base/thread_pool.h"
#include "commands/command_arguments.h"
#include "commands/dedupe.h"
#include "commands/json_write.h"
#include "commands/list_drives.h"
#include "commands/restore_duplicates.h"
#include "commands/scan_duplicates.h"
#include "commands/user_language.h"
#include "platform/disks.h"

namespace twinsift::app {
namespace {

// The workers of command tasks: made on first use, at least four so that a long scan never
// keeps a drive list or a second scan waiting.
base::ThreadPool* task_runtime() {
  // call_once makes concurrent first calls build a single pool. If creation fails, the pool stays
  // null and every later call returns null, with no retry.
  static std::once_flag made;
  static std::unique_ptr<base::ThreadPool> pool;
  std::call_once(made, [] {
    // For example, 2 processors still give 4 workers, while 16 give 16.
    const std::size_t workers = std::max<std::size_t>(4, platform::processor_count());
    Result<std::unique_ptr<base::ThreadPool>> created = base::ThreadPool::create(workers);
    if (created) pool = std::move(*created);
  });
  return pool.get();
}

CommandAnswer failure(std::string message) { return CommandAnswer{false, std::move(message)}; }

// Turns a failed Result into a failure answer carrying its message, and a successful one into
// json_text of its value.
template <class T>
CommandAnswer answer_of(Result<T> result) {
  if (!result) return failure(result.error().message);
  return CommandAnswer{true, commands::json_text(*result)};
}

// Wraps the body so that any exception becomes a failure answer sent to the responder instead of
// escaping the worker thread.
void run_task(std::string name, CommandResponder respond, std::function<CommandAnswer()> body) {
  struct Task {
    std::string name;
    CommandResponder respond;
    std::function<CommandAnswer()> body;
    void operator()() {
      CommandAnswer answer;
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
  // Without a pool the command fails at once, answered on the calling thread.
  if (runtime == nullptr) {
    task.respond(failure(fmt::format("command {} could not start: no worker thread", task.name)));
    return;
  }
  runtime->submit(std::move(task));
}

}  // namespace

void command_dispatcher(std::string_view name, std::string arguments, CommandResponder respond) {
  if (name == "scan_duplicates") {
    // The arguments are moved into the task so that parsing and reading happen on the worker; an
    // argument error comes back through the responder like any other failure.
    run_task(std::string(name), std::move(respond), [arguments = std::move(arguments)] {
      Result<std::vector<std::string>> dirs =
          read_command_argument<std::vector<std::string>>("scan_duplicates", "dirs", arguments);
      if (!dirs) return failure(dirs.error().message);
      return answer_of(commands::scan_duplicates(*dirs));
    });
  } else if (name == "dedupe") {
    run_task(std::string(name), std::move(respond), [arguments = std::move(arguments)] {
      Result<std::vector<commands::DuplicateGroup>> groups =
          read_command_argument<std::vector<commands::DuplicateGroup>>("dedupe", "groups",
                                                                       arguments);
      if (!groups) return failure(groups.error().message);
      // dedupe returns a plain value, so once the arguments are read the answer is always a
      // success.
      return CommandAnswer{true, commands::json_text(commands::dedupe(*groups))};
    });
  } else if (name == "restore_duplicates") {
    run_task(std::string(name), std::move(respond), [arguments = std::move(arguments)] {
      Result<std::vector<commands::DedupeFileGroup>> groups =
          read_command_argument<std::vector<commands::DedupeFileGroup>>("restore_duplicates",
                                                                        "groups", arguments);
      if (!groups) return failure(groups.error().message);
      return CommandAnswer{true, commands::json_text(commands::restore_duplicates(*groups))};
    });
  } else if (name == "list_drives") {
    run_task(std::string(name), std::move(respond),
             [] { return answer_of(commands::list_drives()); });
  } else if (name == "get_user_language") {
    // Answered on the calling thread, without starting a task.
    respond(CommandAnswer{true, commands::json_text(commands::get_user_language())});
  } else {
    // For example, an unknown name "foo" is answered with "command foo not found".
    respond(failure(fmt::format("command {} not found", name)));
  }
}

}  // namespace twinsift::app
