/*
 * Carries out the store commands against in-memory stores keyed by full file path. run checks
 * every argument, resolves and opens the store, then acts on the key texts; update and read hand
 * those keys to other code. Before each change, changing notes what the file held for that key, so
 * that a later save with a known disk state can patch only the changed keys. The saved flag marks
 * a store whose file already holds its keys, and every real change clears it.
 */
#include "plugins/store/store_commands.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <utility>

#include "base/logging.h"
#include "base/visible_text.h"
#include "json/command_arguments.h"
#include "json/json_canonical.h"
#include "json/json_value_text.h"
#include "plugins/store/store_path.h"

namespace twinsift::plugins::store {
namespace {

constexpr base::LogTarget kLog("app::plugins::store");

enum class Command { kHas, kGet, kSet, kAppend, kDelete, kSave, kLoad };

struct CommandName {
  std::string_view name;
  Command command;
};

constexpr std::array<CommandName, 7> kCommands{{
    {"has", Command::kHas},
    {"get", Command::kGet},
    {"set", Command::kSet},
    {"append", Command::kAppend},
    {"delete", Command::kDelete},
    {"save", Command::kSave},
    {"load", Command::kLoad},
}};

shell::InvokeAnswer success(std::string json) { return {true, std::move(json)}; }
shell::InvokeAnswer failure(const Error& error) { return {false, error.message}; }
std::string json_bool(bool value) { return value ? "true" : "false"; }

// A call's arguments, read without a tree of the large one: `small` holds every member but the
// large one's value, which stays as canonical text in `large` (one per time it was given).
struct Arguments {
  Result<json::JsonValue> small = json::JsonValue{};
  std::vector<std::string> large;
};

// `large_name` is the large argument's name as a JSON string token; in `small` a list or object
// given for it stands as an empty one (so that its type still shows), a scalar as it is.
Arguments read_arguments(std::string_view text, std::string_view large_name) {
  Arguments read;
  Result<std::string> canonical = json::canonical_json(std::string(text));
  if (!canonical) {
    read.small = canonical.error();
    return read;
  }
  if (canonical->empty() || canonical->front() != '{') {
    read.small = json::parse_json(*canonical);
    return read;
  }
  std::string small = "{";
  for (const json::CanonicalMember& member : json::canonical_members(*canonical)) {
    // A comma goes before every member but the first; until then small is just "{".
    if (small.size() > 1) small += ',';
    small += member.name;
    small += ':';
    // Example: for set with {"key":"k","path":"p","value":[1,2]}, small becomes
    // {"key":"k","path":"p","value":[]} and large holds [1,2].
    if (!large_name.empty() && member.name == large_name) {
      const char first = member.value.front();
      small += first == '[' ? "[]" : first == '{' ? "{}" : member.value;
      read.large.emplace_back(member.value);
    } else {
      small += member.value;
    }
  }
  small += '}';
  read.small = json::parse_json(small);
  return read;
}

// `value` with the elements of the canonical list `elements` added at its end.
std::string appended(std::string_view value, std::string_view elements) {
  // Both texts are canonical lists of at least two characters; inner is the elements text without
  // its brackets.
  const std::string_view inner = elements.substr(1, elements.size() - 2);
  std::string joined;
  joined.reserve(value.size() + inner.size() + 1);
  joined.append(value.substr(0, value.size() - 1));
  // Example: value [1,2] and elements [3] give [1,2 + , + 3 + ], that is [1,2,3]. With value [] no
  // comma is added, giving [3].
  if (value.size() > 2 && !inner.empty()) joined += ',';
  joined += inner;
  joined += ']';
  return joined;
}

}  // namespace

StoreCommands::StoreCommands(std::optional<std::string> folder, platform::FileOperations& files,
                             platform::ReplaceFault replace_fault)
    : folder_(std::move(folder)), files_(files), replace_fault_(std::move(replace_fault)) {}

shell::InvokeAnswer StoreCommands::run(std::string_view command_name, std::string_view arguments) {
  std::optional<Command> command;
  // The loop keeps the last match; the names in kCommands are distinct, so at most one ever
  // matches.
  for (const CommandName& known : kCommands) {
    if (known.name == command_name) command = known.command;
  }
  if (!command) return shell::command_not_found(command_name);

  // Every argument is read before anything is touched, so a call with a wrong one changes
  // nothing. The text is read once and the value is kept as text: a stored history may be large.
  const std::string_view large_name = *command == Command::kSet      ? "\"value\""
                                      : *command == Command::kAppend ? "\"values\""
                                                                     : "";
  // large_name includes the quotes because it is compared with canonical member names. For the
  // other commands it is empty, and no value is held back.
  Arguments arguments_read = read_arguments(arguments, large_name);
  const Result<json::JsonValue>& parsed = arguments_read.small;
  // Every command needs path, and only save and load go without key.
  Result<std::string> name = json::read_command_argument<std::string>(command_name, "path", parsed);
  if (!name) return failure(name.error());
  std::string key;
  if (*command != Command::kSave && *command != Command::kLoad) {
    Result<std::string> read =
        json::read_command_argument<std::string>(command_name, "key", parsed);
    if (!read) return failure(read.error());
    key = std::move(*read);
  }
  std::string value;
  if (*command == Command::kSet || *command == Command::kAppend) {
    const std::string_view argument = *command == Command::kSet ? "value" : "values";
    Result<json::JsonValue> read =
        json::read_command_argument<json::JsonValue>(command_name, argument, parsed);
    if (!read) return failure(read.error());
    // The type check reads small, where a list given for values stands as []. Any other type is
    // refused before large is used.
    if (*command == Command::kAppend && !std::holds_alternative<json::JsonArray>(read->data)) {
      return failure(json::invalid_command_argument(
          command_name, argument, json::invalid_type(*read, "a sequence").message));
    }
    // A successful read means the member was in the text, so large holds at least one entry, and
    // the first one is taken.
    value = std::move(arguments_read.large.front());
  }

  // Resolving and opening come only after every argument check, so a call with a wrong argument
  // never opens a store.
  Result<std::string> path = where(*name);
  if (!path) return failure(path.error());
  bool opened = false;
  Result<OpenStore*> store = open(*path, opened);
  if (!store) return failure(store.error());
  StoreTexts& keys = (*store)->keys;

  switch (*command) {
    case Command::kHas:
      return success(json_bool(keys.contains(key)));
    case Command::kGet: {
      const auto found = keys.find(key);
      // A missing key answers null, and a present key answers its stored text unchanged.
      return success(found == keys.end() ? "null" : found->second);
    }
    case Command::kSet: {
      const auto found = keys.find(key);
      // Setting the same text again notes nothing and leaves saved as it is, so the next save
      // writes nothing.
      if (found != keys.end() && found->second == value) return success("null");
      // changing receives the old text before it is overwritten, or nullopt for a new key, so an
      // in-place save knows what the file held.
      if (found != keys.end()) {
        (*store)->changing(key, std::move(found->second));
        found->second = std::move(value);
      } else {
        (*store)->changing(key, std::nullopt);
        keys.emplace(std::move(key), std::move(value));
      }
      (*store)->saved = false;
      return success("null");
    }
    case Command::kAppend: {
      const auto found = keys.find(key);
      // Appending to a missing key stores the whole list given, even an empty one.
      if (found == keys.end()) {
        (*store)->changing(key, std::nullopt);
        keys.emplace(std::move(key), std::move(value));
      } else if (found->second.front() != '[') {
        return failure(plain_error(
            fmt::format("cannot append to `{}` in the store: its value is not a list", key)));
      } else if (value.size() > 2) {
        // Example: stored [1] and values [2,3] give [1,2,3].
        std::string longer = appended(found->second, value);
        (*store)->changing(key, std::move(found->second));
        found->second = std::move(longer);
      } else {
        return success("null");
      }
      (*store)->saved = false;
      return success("null");
    }
    case Command::kDelete: {
      const auto found = keys.find(key);
      const bool was_set = found != keys.end();
      if (was_set) {
        (*store)->changing(key, std::move(found->second));
        keys.erase(found);
        (*store)->saved = false;
      }
      return success(json_bool(was_set));
    }
    case Command::kSave:
      // save returns at once when saved is set.
      if (Result<void> saved = save(*path, **store); !saved) return failure(saved.error());
      return success("null");
    case Command::kLoad: {
      if (opened) return success("null");  // just read
      // The keys in memory stay when the file cannot be read now.
      bool as_written = false;
      std::optional<platform::DataFileIdentity> identity;
      Result<StoreTexts> reread =
          read_store_file(*path, files_, std::chrono::system_clock::now(), &as_written, &identity);
      if (!reread) return failure(reread.error());
      // The keys are replaced wholesale. The before notes go with the old disk state, which is
      // rebuilt, empty, only when the reread file is as a save writes it.
      keys = std::move(*reread);
      (*store)->saved = as_written;
      (*store)->disk.reset();
      if (identity) (*store)->disk = StoreDisk{*identity, {}};
      return success("null");
    }
  }
  return failure(plain_error("unreachable"));
}

void StoreCommands::save_all() {
  for (auto& [path, store] : stores_) {
    // Every store is tried even after one fails. A failed save clears its disk state and leaves
    // saved false, so the next save writes that file whole.
    if (Result<void> saved = save(path, store); !saved) {
      kLog.error("{}", base::visible_text(saved.error().message));
    }
  }
}

Result<void> StoreCommands::update(std::string_view name, const KeysChange& change) {
  Result<std::string> path = where(name);
  if (!path) return path.error();
  bool opened = false;
  Result<OpenStore*> store = open(*path, opened);
  if (!store) return store.error();
  // On trees of their own, so that a change that fails half way leaves nothing of itself.
  Result<StoreKeys> changed = store_trees((*store)->keys);
  if (!changed) return changed.error();
  if (Result<void> done = change(*changed); !done) return done;
  // Comparing texts catches a change that left every value as it was: then nothing is noted and
  // saved stays as it is.
  StoreTexts texts = store_texts(*changed);
  if (texts != (*store)->keys) {
    StoreTexts& keys = (*store)->keys;
    // A key whose text differs or is gone gets its old text noted, and a key new in texts gets
    // nullopt. The moves empty values in keys, which is replaced just after.
    for (auto& [key, value] : keys) {
      const auto now = texts.find(key);
      if (now == texts.end() || now->second != value) (*store)->changing(key, std::move(value));
    }
    for (const auto& [key, value] : texts) {
      if (!keys.contains(key)) (*store)->changing(key, std::nullopt);
    }
    keys = std::move(texts);
    (*store)->saved = false;
  }
  // update always ends in a save, and that save writes nothing when nothing changed.
  return save(*path, **store);
}

Result<void> StoreCommands::read(std::string_view name, const KeysRead& look) {
  Result<std::string> path = where(name);
  if (!path) return path.error();
  bool opened = false;
  Result<OpenStore*> store = open(*path, opened);
  if (!store) return store.error();
  // Nothing here clears saved or notes a change, so nothing that look does to the keys is ever
  // saved.
  look((*store)->keys);
  return {};
}

Result<std::string> StoreCommands::where(std::string_view name) const {
  // Without a folder, every store name is refused with the same message.
  if (!folder_) {
    return plain_error(
        fmt::format("cannot use the store `{}`: there is no application data folder "
                    "(neither XDG_DATA_HOME nor the home folder is known)",
                    name));
  }
  return store_file_path(*folder_, name);
}

Result<StoreCommands::OpenStore*> StoreCommands::open(const std::string& path, bool& opened) {
  // A store that is already open is returned without touching opened. Callers start it false, so
  // true means the file was read by this call.
  if (auto found = stores_.find(path); found != stores_.end()) return &found->second;
  OpenStore store;
  std::optional<platform::DataFileIdentity> identity;
  Result<StoreTexts> keys =
      read_store_file(path, files_, std::chrono::system_clock::now(), &store.saved, &identity);
  if (!keys) return keys.error();
  store.keys = std::move(*keys);
  if (identity) store.disk = StoreDisk{*identity, {}};
  opened = true;
  // Elements of a std::map keep their address, so the returned pointer stays valid while other
  // stores are opened.
  return &stores_.emplace(path, std::move(store)).first->second;
}

Result<void> StoreCommands::save(const std::string& path, OpenStore& store) {
  if (store.saved) return {};
  Result<platform::DataFileIdentity> written =
      write_store_file(path, store.keys, replace_fault_, store.disk ? &*store.disk : nullptr);
  if (!written) {
    // Which text the file holds now is not sure: the next save writes it whole.
    store.disk.reset();
    return written.error();
  }
  // After a successful write the notes start empty, because the file now holds exactly the keys.
  store.disk = StoreDisk{*written, {}};
  store.saved = true;
  return {};
}

void StoreCommands::OpenStore::changing(const std::string& key,
                                        std::optional<std::string> old_text) {
  // try_emplace keeps only the first note for each key: after setting a to 1 and then to 2, before
  // still holds the file's text for a, not 1. Without disk, nothing is noted.
  if (disk) disk->before.try_emplace(key, std::move(old_text));
}

}  // namespace twinsift::plugins::store
