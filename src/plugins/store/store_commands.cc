#include "plugins/store/store_commands.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <utility>

#include "base/logging.h"
#include "base/visible_text.h"
#include "json/command_arguments.h"
#include "json/json_value_text.h"
#include "plugins/store/store_path.h"

namespace twinsift::plugins::store {
namespace {

constexpr base::LogTarget kLog("app::plugins::store");

enum class Command { kHas, kGet, kSet, kDelete, kSave, kLoad };

struct CommandName {
  std::string_view name;
  Command command;
};

constexpr std::array<CommandName, 6> kCommands{{
    {"has", Command::kHas},
    {"get", Command::kGet},
    {"set", Command::kSet},
    {"delete", Command::kDelete},
    {"save", Command::kSave},
    {"load", Command::kLoad},
}};

shell::InvokeAnswer success(std::string json) { return {true, std::move(json)}; }
shell::InvokeAnswer failure(const Error& error) { return {false, error.message}; }
std::string json_bool(bool value) { return value ? "true" : "false"; }

}  // namespace

StoreCommands::StoreCommands(std::optional<std::string> folder, platform::FileOperations& files,
                             platform::ReplaceFault replace_fault)
    : folder_(std::move(folder)), files_(files), replace_fault_(std::move(replace_fault)) {}

shell::InvokeAnswer StoreCommands::run(std::string_view command_name, std::string_view arguments) {
  std::optional<Command> command;
  for (const CommandName& known : kCommands) {
    if (known.name == command_name) command = known.command;
  }
  if (!command) return shell::command_not_found(command_name);

  // Every argument is read before anything is touched, so a call with a wrong one changes
  // nothing. The text is parsed once: a stored history may be large.
  const Result<json::JsonValue> parsed = json::parse_json(arguments);
  Result<std::string> name = json::read_command_argument<std::string>(command_name, "path", parsed);
  if (!name) return failure(name.error());
  std::string key;
  if (*command != Command::kSave && *command != Command::kLoad) {
    Result<std::string> read =
        json::read_command_argument<std::string>(command_name, "key", parsed);
    if (!read) return failure(read.error());
    key = std::move(*read);
  }
  std::optional<json::JsonValue> value;
  if (*command == Command::kSet) {
    Result<json::JsonValue> read =
        json::read_command_argument<json::JsonValue>(command_name, "value", parsed);
    if (!read) return failure(read.error());
    value = std::move(*read);
  }

  Result<std::string> path = where(*name);
  if (!path) return failure(path.error());
  bool opened = false;
  Result<StoreKeys*> store = open(*path, opened);
  if (!store) return failure(store.error());
  StoreKeys& keys = **store;

  switch (*command) {
    case Command::kHas:
      return success(json_bool(keys.contains(key)));
    case Command::kGet: {
      const auto found = keys.find(key);
      return success(found == keys.end() ? "null" : json::json_value_text(found->second));
    }
    case Command::kSet:
      keys.insert_or_assign(std::move(key), std::move(*value));
      return success("null");
    case Command::kDelete:
      return success(json_bool(keys.erase(key) > 0));
    case Command::kSave:
      if (Result<void> saved = write_store_file(*path, keys, replace_fault_); !saved) {
        return failure(saved.error());
      }
      return success("null");
    case Command::kLoad: {
      if (opened) return success("null");  // just read
      // The keys in memory stay when the file cannot be read now.
      Result<StoreKeys> reread = read_store_file(*path, files_, std::chrono::system_clock::now());
      if (!reread) return failure(reread.error());
      keys = std::move(*reread);
      return success("null");
    }
  }
  return failure(plain_error("unreachable"));
}

void StoreCommands::save_all() {
  for (const auto& [path, keys] : stores_) {
    if (Result<void> saved = write_store_file(path, keys, replace_fault_); !saved) {
      kLog.error("{}", base::visible_text(saved.error().message));
    }
  }
}

Result<void> StoreCommands::update(std::string_view name, const KeysChange& change) {
  Result<std::string> path = where(name);
  if (!path) return path.error();
  bool opened = false;
  Result<StoreKeys*> store = open(*path, opened);
  if (!store) return store.error();
  // On a copy, so that a change that fails half way leaves nothing of itself.
  StoreKeys changed = **store;
  if (Result<void> done = change(changed); !done) return done;
  **store = std::move(changed);
  return write_store_file(*path, **store, replace_fault_);
}

Result<void> StoreCommands::read(std::string_view name, const KeysRead& look) {
  Result<std::string> path = where(name);
  if (!path) return path.error();
  bool opened = false;
  Result<StoreKeys*> store = open(*path, opened);
  if (!store) return store.error();
  look(**store);
  return {};
}

Result<std::string> StoreCommands::where(std::string_view name) const {
  if (!folder_) {
    return plain_error(
        fmt::format("cannot use the store `{}`: there is no application data folder "
                    "(neither XDG_DATA_HOME nor the home folder is known)",
                    name));
  }
  return store_file_path(*folder_, name);
}

Result<StoreKeys*> StoreCommands::open(const std::string& path, bool& opened) {
  if (auto found = stores_.find(path); found != stores_.end()) return &found->second;
  Result<StoreKeys> keys = read_store_file(path, files_, std::chrono::system_clock::now());
  if (!keys) return keys.error();
  opened = true;
  return &stores_.emplace(path, std::move(*keys)).first->second;
}

}  // namespace twinsift::plugins::store
