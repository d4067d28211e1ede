// The store commands themselves, carried out at once on the calling thread (store_plugin.h gives
// the commands and puts them on a worker thread). Not safe to use from two threads at once.
//
// A store is opened on its first use: its file is read (store_file.h), or it starts with no keys
// when there is none. A call whose arguments are wrong, whose store name is refused, or whose
// store cannot be opened changes nothing, neither in memory nor on disk. A save while the file
// already holds exactly the keys in memory (nothing changed since it was read or last saved)
// writes nothing: a large history would be written again for nothing.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "platform/data_file.h"
#include "platform/file_operations.h"
#include "plugins/store/store_file.h"
#include "shell/plugin.h"

namespace twinsift::plugins::store {

class StoreCommands {
 public:
  StoreCommands(std::optional<std::string> folder, platform::FileOperations& files,
                platform::ReplaceFault replace_fault);

  // Carries out the command on the JSON text of its arguments.
  shell::InvokeAnswer run(std::string_view command, std::string_view arguments);
  // Saves every open store; failures are logged, as nobody waits for them.
  void save_all();
  // Changes the keys of the store `name` by `change` and saves them, as store_plugin.h says.
  Result<void> update(std::string_view name, const KeysChange& change);
  // Shows the keys of the store `name` to `look`, opening it when it is not yet; saves nothing.
  Result<void> read(std::string_view name, const KeysRead& look);

 private:
  // The full path of the store the page named, refused as store_path.h says.
  Result<std::string> where(std::string_view name) const;
  struct OpenStore {
    StoreTexts keys;
    bool saved = false;  // the file holds exactly `keys`
    // What is known of the file, so that a save can write only what changed; none when nothing
    // is (no file, a file not as a save writes it, a save that failed).
    std::optional<StoreDisk> disk;
    // Notes the text the file holds for `key` before its first change since it was read or
    // written (none: the file does not hold the key).
    void changing(const std::string& key, std::optional<std::string> old_text);
  };
  // The open store at `path`, opening it when it is not yet; `opened` tells which.
  Result<OpenStore*> open(const std::string& path, bool& opened);
  // Writes the store's file unless it already holds the keys.
  Result<void> save(const std::string& path, OpenStore& store);

  std::optional<std::string> folder_;
  platform::FileOperations& files_;
  platform::ReplaceFault replace_fault_;
  std::map<std::string, OpenStore, std::less<>> stores_;  // by full path
};

}  // namespace twinsift::plugins::store
