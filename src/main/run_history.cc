#include "main/run_history.h"

#include <fmt/format.h>

#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>

#include "base/logging.h"
#include "base/visible_text.h"
#include "commands/linked_paths_record.h"
#include "json/json_canonical.h"
#include "json/json_value.h"
#include "json/json_write.h"
#include "plugins/store/utc_stamp.h"

namespace twinsift::main {
namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

constexpr base::LogTarget kLog("app::main::run_history");

// The value of the object's first member named `name`, if any.
template <class Object>
auto member(Object& object, std::string_view name) -> decltype(&object.front().second) {
  for (auto& held : object) {
    if (held.first == name) return &held.second;
  }
  return nullptr;
}

bool is_text(const JsonValue* value, std::string_view text) {
  const auto* held = value != nullptr ? std::get_if<std::string>(&value->data) : nullptr;
  return held != nullptr && *held == text;
}

// Whether `element` is the history's record of the run `run_id`, with a list of groups or none
// yet. One whose groups are no list is left alone: the run is then appended anew.
bool is_record_of(const json::JsonValue& element, std::string_view run_id) {
  const auto* object = std::get_if<json::JsonObject>(&element.data);
  if (object == nullptr || !is_text(member(*object, "run_id"), run_id)) return false;
  const JsonValue* groups = member(*object, "groups");
  return groups == nullptr || std::holds_alternative<json::JsonArray>(groups->data);
}

bool has_group(const json::JsonArray& groups, const commands::DedupeFileGroup& group) {
  for (const json::JsonValue& held : groups) {
    const auto* object = std::get_if<json::JsonObject>(&held.data);
    if (object != nullptr && is_text(member(*object, "original"), group.original) &&
        is_text(member(*object, "hash"), group.hash)) {
      return true;
    }
  }
  return false;
}

// Adds the run's groups that the record does not hold yet, and their space to its own. A
// space_saved that is not a count is left as it is: it is not ours to guess.
Result<void> merge_into(json::JsonValue& record, const commands::DedupeRun& run) {
  json::JsonObject& object = std::get<json::JsonObject>(record.data);
  JsonValue* groups = member(object, "groups");
  const json::JsonArray none;
  const json::JsonArray& held = groups != nullptr ? std::get<json::JsonArray>(groups->data) : none;
  json::JsonArray added;
  std::uint64_t space = 0;
  for (const commands::DedupeFileGroup& group : run.groups) {
    if (has_group(held, group) || has_group(added, group)) continue;
    Result<json::JsonValue> value = json::parse_json(json::json_text(group));
    if (!value) return value.error();
    added.push_back(std::move(*value));
    space = group.space_saved > std::numeric_limits<std::uint64_t>::max() - space
                ? std::numeric_limits<std::uint64_t>::max()
                : space + group.space_saved;
  }
  if (added.empty()) return {};
  if (groups == nullptr) {
    object.push_back({"groups", JsonValue{std::move(added)}});
  } else {
    auto& list = std::get<json::JsonArray>(groups->data);
    std::move(added.begin(), added.end(), std::back_inserter(list));
  }
  JsonValue* saved = member(object, "space_saved");  // after the push: members may have moved
  if (saved == nullptr) {
    object.push_back({"space_saved", JsonValue{space}});
  } else if (auto* count = std::get_if<std::uint64_t>(&saved->data)) {
    *count = space > std::numeric_limits<std::uint64_t>::max() - *count
                 ? std::numeric_limits<std::uint64_t>::max()
                 : *count + space;
  }
  return {};
}

// A key of its own for a history that is not a list, never one that is taken.
std::string aside_key(const plugins::store::StoreKeys& keys,
                      std::chrono::system_clock::time_point now) {
  const std::string base =
      fmt::format("{}.mistyped-{}", kRunHistoryKey, plugins::store::utc_stamp(now));
  std::string key = base;
  for (int attempt = 1; keys.contains(key); ++attempt) key = fmt::format("{}-{}", base, attempt);
  return key;
}

}  // namespace

Result<void> add_run_to_history(plugins::store::StoreKeys& keys, const commands::DedupeRun& run,
                                std::chrono::system_clock::time_point now) {
  // Through the record's own JSON writer: the history holds what the page would have stored.
  Result<json::JsonValue> run_value = json::parse_json(json::json_text(run));
  if (!run_value) return run_value.error();

  const auto found = keys.find(kRunHistoryKey);
  if (found == keys.end()) {
    keys.emplace(std::string(kRunHistoryKey), JsonValue{JsonArray{std::move(*run_value)}});
    return {};
  }
  auto* history = std::get_if<json::JsonArray>(&found->second.data);
  if (history == nullptr) {
    const std::string aside = aside_key(keys, now);
    kLog.warn(
        "the history of runs in the store is not a list; it is kept as `{}`, and a new "
        "history starts with the run {}",
        aside, base::visible_text(run.run_id));
    keys.emplace(aside, std::move(found->second));
    found->second = JsonValue{JsonArray{std::move(*run_value)}};
    return {};
  }
  for (json::JsonValue& element : *history) {
    if (is_record_of(element, run.run_id)) return merge_into(element, run);
  }
  history->push_back(std::move(*run_value));
  return {};
}

std::unordered_set<std::string> history_run_ids_in(const plugins::store::StoreTexts& keys) {
  // Read from the stored text without a tree of the history: this runs at every start, and a
  // history of years is hundreds of megabytes.
  std::unordered_set<std::string> ids;
  const auto found = keys.find(kRunHistoryKey);
  if (found == keys.end()) return ids;
  for (const std::string_view run : json::canonical_elements(found->second)) {
    for (const json::CanonicalMember& held : json::canonical_members(run)) {
      if (held.name != "\"run_id\"") continue;
      const Result<JsonValue> id = json::parse_json(held.value);
      const auto* text = id ? std::get_if<std::string>(&id->data) : nullptr;
      if (text != nullptr && !text->empty()) ids.insert(*text);
      break;  // the first member of the name counts
    }
  }
  return ids;
}

Result<std::unordered_set<std::string>> history_run_ids(plugins::store::StorePlugin& store) {
  std::unordered_set<std::string> ids;
  const Result<void> read = store.read(kPageStore, [&ids](const plugins::store::StoreTexts& keys) {
    ids = history_run_ids_in(keys);
  });
  if (!read) return read.error();
  return ids;
}

Result<commands::RecordedPaths> recorded_paths(plugins::store::StorePlugin& store,
                                               const std::string& record) {
  const Result<std::unordered_set<std::string>> ids = history_run_ids(store);
  if (!ids) return ids.error();
  return commands::linked_paths_of_runs(record, *ids);
}

Result<void> keep_record_of_history(plugins::store::StorePlugin& store, const std::string& record) {
  const Result<std::unordered_set<std::string>> ids = history_run_ids(store);
  if (!ids) return ids.error();
  return commands::keep_only_runs(record, *ids);
}

Result<void> record_run(plugins::store::StorePlugin& store, const commands::DedupeRun& run) {
  return store.update(kPageStore, [&run](plugins::store::StoreKeys& keys) {
    return add_run_to_history(keys, run, std::chrono::system_clock::now());
  });
}

}  // namespace twinsift::main
