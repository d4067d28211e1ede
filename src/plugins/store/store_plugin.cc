/*
 * Moves each page call, back-end update or read, and the exit save onto one worker thread, so they
 * run one at a time in arrival order. Page calls are queued and answered from the worker. update,
 * read and the exit save block the caller on a promise until their task has run. Each task turns
 * any exception into a failed answer, so every promise is fulfilled.
 */
#include "plugins/store/store_plugin.h"

#include <exception>
#include <future>
#include <utility>

#include "base/logging.h"
#include "base/visible_text.h"
#include "platform/data_directory.h"

namespace twinsift::plugins::store {
namespace {

constexpr base::LogTarget kLog("app::plugins::store");

}  // namespace

StorePlugin::StorePlugin() : StorePlugin(platform::application_data_directory()) {}

StorePlugin::StorePlugin(std::optional<std::string> folder, platform::FileOperations& files,
                         platform::ReplaceFault replace_fault)
    : commands_(
          std::make_unique<StoreCommands>(std::move(folder), files, std::move(replace_fault))) {
  Result<std::unique_ptr<base::ThreadPool>> worker = base::ThreadPool::create(1);
  if (worker) {
    worker_ = std::move(*worker);
  } else {
    // Only logged: the plugin is still built, and every later call answers an error.
    kLog.error("the store could not start its thread: {}", worker.error().message);
  }
}

StorePlugin::~StorePlugin() = default;

Result<void> StorePlugin::initialize(std::shared_ptr<shell::AppHandle> /*app*/) { return {}; }

void StorePlugin::app_event(shell::AppEvent event) {
  if (event != shell::AppEvent::kExit) return;
  if (!worker_) return;
  // After the calls queued before; the process ends once this returns.
  std::promise<void> saved;
  // Capturing `saved` by reference is sound because the wait below keeps this frame alive until
  // the task has run.
  worker_->submit([this, &saved] {
    try {
      commands_->save_all();
    } catch (const std::exception& problem) {
      kLog.error("saving the stores at exit failed: {}", base::visible_text(problem.what()));
    } catch (...) {
      kLog.error("saving the stores at exit failed");
    }
    // Reached after either catch as well, so the wait never hangs on a save that threw.
    saved.set_value();
  });
  saved.get_future().wait();
}

Result<void> StorePlugin::update(std::string_view store_name, KeysChange change) {
  return on_worker([&] { return commands_->update(store_name, change); });
}

Result<void> StorePlugin::read(std::string_view store_name, KeysRead look) {
  return on_worker([&] { return commands_->read(store_name, look); });
}

Result<void> StorePlugin::on_worker(const std::function<Result<void>()>& work) {
  if (!worker_) return plain_error("the store could not start its thread");
  std::promise<Result<void>> done;
  std::future<Result<void>> outcome = done.get_future();
  // The references to `work` and `done` stay valid because outcome.get() blocks this frame until
  // the task ends. Called from the worker itself, it would wait on a task queued behind it.
  worker_->submit([&work, &done] {
    Result<void> answer;
    try {
      answer = work();
    } catch (const std::exception& problem) {
      answer = plain_error(std::string("the store failed: ") + problem.what());
    } catch (...) {
      answer = plain_error("the store failed");
    }
    done.set_value(std::move(answer));
  });
  return outcome.get();
}

void StorePlugin::handle_invoke(shell::InvokeCall call) {
  if (!worker_) {
    if (call.respond) call.respond({false, "the store could not start its thread"});
    return;
  }
  // Moved into the task so that `respond` outlives this method. Nothing waits here, so the main
  // thread returns at once.
  worker_->submit([this, call = std::move(call)] {
    shell::InvokeAnswer answer;
    // Nothing may escape to the worker's thread: the page waits for an answer either way.
    try {
      answer = commands_->run(call.command, call.arguments);
    } catch (const std::exception& problem) {
      answer = {false, std::string("the store failed: ") + problem.what()};
    } catch (...) {
      answer = {false, "the store failed"};
    }
    if (call.respond) call.respond(std::move(answer));
  });
}

}  // namespace twinsift::plugins::store
