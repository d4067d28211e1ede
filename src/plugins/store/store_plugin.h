// The settings store plugin, registered as "store": the page keeps its persisted state in store
// files of the application's data folder, each named by the page (such as ".atoms-storage.dat",
// see store_path.h for the names allowed) and held in memory as keys with JSON values from its
// first use on (store_file.h gives the file's form and what happens to a file that cannot be
// read).
//
// Commands, each with the argument `path` (the store's name): "has" {key} → whether the key is
// set; "get" {key} → its value, null when it is not set; "set" {key, value} → null; "append"
// {key, values} → null, the list `values` added at the end of the list the key holds (the key
// gets `values` when it is not set; a key holding anything but a list is refused and left as it
// is), so that a long history grows without being sent whole; "delete" {key} → whether it was
// set; "save" → null, once the file holds the keys (written whole and atomically, or a small
// change in place with its journal: store_file.h);
// "load" → null, once the keys are those of the file again (none when there is no file).
// Argument errors read "invalid args `{key}` for command `{command}`: ...", an unknown command
// "command {name} not found". Every call is answered exactly once.
//
// Calls are carried out one after another on a worker thread of the plugin, in the order they
// came, and answered from there, so the main thread never waits for a file. At the application's
// exit every store that was used is saved before app_event returns; destroying the plugin waits
// for the calls still queued.
//
// The back end changes a store through update(), in the same line as the page's calls: after
// every call that came before it, before every call that comes after.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/thread_pool.h"
#include "platform/data_file.h"
#include "platform/file_operations.h"
#include "plugins/store/store_commands.h"
#include "shell/plugin.h"

namespace twinsift::plugins::store {

class StorePlugin final : public shell::Plugin {
 public:
  // Stores in the application's data folder (platform/data_directory.h).
  StorePlugin();
  // Stores in `folder` (made when a save needs it; none: every command fails). Unreadable files
  // are moved aside through `files`; `replace_fault` lets tests fail a step of the saves.
  explicit StorePlugin(std::optional<std::string> folder,
                       platform::FileOperations& files = platform::native_file_operations(),
                       platform::ReplaceFault replace_fault = {});
  ~StorePlugin() override;

  std::string plugin_name() const override { return "store"; }
  Result<void> initialize(std::shared_ptr<shell::AppHandle> app) override;
  void app_event(shell::AppEvent event) override;
  void handle_invoke(shell::InvokeCall call) override;

  // Opens the store `store_name` (as a call of the page would), applies `change` to its keys and
  // saves the file (as "save" does), on the plugin's thread after the calls queued before;
  // waits for all of it and answers the first failure. A store that cannot be opened, or a
  // change that fails, changes nothing. When only the save fails, the change stays in memory
  // like a `set` of the page (the page sees it, and the next save that works writes it), while
  // the file keeps its old keys whole; the failure tells the caller that the file does not hold
  // the change yet. Never to be called on the plugin's own thread (from an answer to a call).
  Result<void> update(std::string_view store_name, KeysChange change);
  // Shows the keys of the store `store_name` to `look`, in the same line as update(), without
  // copying them or saving anything. The same thread rule holds.
  Result<void> read(std::string_view store_name, KeysRead look);

 private:
  // Runs `work` on the plugin's thread after the calls queued before, and waits for its answer.
  Result<void> on_worker(const std::function<Result<void>()>& work);

  std::unique_ptr<StoreCommands> commands_;  // used on the worker thread only

  // One thread, so that calls run one after another in the order the page sent them, without
  // the main thread waiting for their files. Last, so that it finishes the queued calls and is
  // gone before the commands they use. Null when the thread could not be started.
  std::unique_ptr<base::ThreadPool> worker_;
};

}  // namespace twinsift::plugins::store
