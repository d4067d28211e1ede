// The program without its window, for tests that stop it at any moment (a power-cut rig, say):
// each call does one step as the program and its page would, on the same data folder
// ($XDG_DATA_HOME/com.tervolin.twinsift/), and prints the step's answer as JSON.
//   headless start            what the program does when it starts, before the page loads
//   headless dedupe           a deletion of the groups read as {"groups":[...]} on standard
//                             input; then, as the page does, its run is stored in the history and
//                             reported stored
//   headless restore-all      a restore of every group of the history; then, as the restore page
//                             does, the groups it finished leave the history
//   headless store-set KEY JSON   one key of the page's store set and saved
// Exit 0 on success; 1 with the failure on standard error; 2 for a wrong call.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "commands/backup_journal.h"
#include "commands/dedupe.h"
#include "commands/linked_paths_record.h"
#include "commands/pending_runs.h"
#include "commands/restore_duplicates.h"
#include "json/json_read.h"
#include "json/json_value.h"
#include "json/json_write.h"
#include "main/run_history.h"
#include "main/start_settling.h"
#include "platform/file_operations.h"
#include "plugins/store/store_plugin.h"

namespace {

using namespace twinsift;  // NOLINT

int failed(std::string_view what) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(what.size()), what.data());
  return 1;
}

std::string standard_input() {
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

// The page's date of a run: ISO 8601 in UTC with milliseconds.
std::string now_text() {
  using namespace std::chrono;
  const auto now = floor<milliseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss time(now - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld.%03ldZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), long(time.hours().count()),
                long(time.minutes().count()), long(time.seconds().count()),
                long(time.subseconds().count()));
  return text;
}

int dedupe(plugins::store::StorePlugin& store) {
  const Result<json::JsonValue> arguments = json::parse_json(standard_input());
  if (!arguments) return failed(arguments.error().message);
  const auto* object = std::get_if<json::JsonObject>(&arguments->data);
  const json::JsonValue* groups_value = nullptr;
  if (object != nullptr) {
    for (const auto& [name, value] : *object) {
      if (name == "groups") groups_value = &value;
    }
  }
  if (groups_value == nullptr) return failed("the arguments hold no `groups`");
  const Result<std::vector<commands::DuplicateGroup>> groups =
      json::read_json<std::vector<commands::DuplicateGroup>>(*groups_value);
  if (!groups) return failed(groups.error().message);
  const commands::DedupeResult answer = commands::dedupe(*groups);
  std::printf("%s\n", json::json_text(answer).c_str());
  std::fflush(stdout);
  if (answer.run_id.empty()) return 0;
  commands::DedupeRun run{answer.space_saved, {}, answer.run_id, now_text()};
  for (const commands::DedupeFileGroup& group : answer.groups) {
    if (!group.linked.empty()) run.groups.push_back(group);
  }
  if (Result<void> recorded = main::record_run(store, run); !recorded) {
    return failed(recorded.error().message);
  }
  commands::run_recorded(answer.run_id);
  return 0;
}

int restore_all(plugins::store::StorePlugin& store) {
  std::vector<commands::DedupeFileGroup> groups;
  Result<void> read_error;
  const Result<void> read =
      store.read(main::kPageStore, [&](const plugins::store::StoreTexts& keys) {
        const auto found = keys.find(main::kRunHistoryKey);
        if (found == keys.end()) return;
        const Result<json::JsonValue> history = json::parse_json(found->second);
        if (!history) {
          read_error = history.error();
          return;
        }
        const Result<std::vector<commands::DedupeRun>> runs =
            json::read_json<std::vector<commands::DedupeRun>>(*history);
        if (!runs) {
          read_error = runs.error();
          return;
        }
        for (const commands::DedupeRun& run : *runs) {
          groups.insert(groups.end(), run.groups.begin(), run.groups.end());
        }
      });
  if (!read) return failed(read.error().message);
  if (!read_error) return failed(read_error.error().message);
  const std::optional<std::string> folder = commands::default_journal_folder();
  if (!folder) return failed("the program's data folder is unknown");
  Result<commands::RecordedPaths> recorded =
      main::recorded_paths(store, commands::linked_paths_record_beside(*folder));
  const commands::RestoreResult answer =
      commands::restore_duplicates(groups, recorded ? *recorded : commands::RecordedPaths());
  std::printf("%s\n", json::json_text(answer).c_str());
  std::fflush(stdout);
  // Every group was sent, so a processed hash takes its groups out of every run.
  const std::set<std::string> processed(answer.processed_groups.begin(),
                                        answer.processed_groups.end());
  const Result<void> updated =
      store.update(main::kPageStore, [&](plugins::store::StoreKeys& keys) -> Result<void> {
        const auto found = keys.find(main::kRunHistoryKey);
        if (found == keys.end()) return {};
        auto* runs = std::get_if<json::JsonArray>(&found->second.data);
        if (runs == nullptr) return {};
        for (json::JsonValue& run : *runs) {
          auto* object = std::get_if<json::JsonObject>(&run.data);
          if (object == nullptr) continue;
          for (auto& [name, value] : *object) {
            auto* list = name == "groups" ? std::get_if<json::JsonArray>(&value.data) : nullptr;
            if (list == nullptr) continue;
            std::erase_if(*list, [&](const json::JsonValue& group) {
              const auto* fields = std::get_if<json::JsonObject>(&group.data);
              if (fields == nullptr) return false;
              for (const auto& [field, held] : *fields) {
                const auto* hash = std::get_if<std::string>(&held.data);
                if (field == "hash" && hash != nullptr) return processed.contains(*hash);
              }
              return false;
            });
          }
        }
        return {};
      });
  if (!updated) return failed(updated.error().message);
  return 0;
}

int store_set(plugins::store::StorePlugin& store, const std::string& key, const std::string& text) {
  const Result<json::JsonValue> value = json::parse_json(text);
  if (!value) return failed(value.error().message);
  const Result<void> updated =
      store.update(main::kPageStore, [&](plugins::store::StoreKeys& keys) -> Result<void> {
        keys.insert_or_assign(key, *value);
        return {};
      });
  if (!updated) return failed(updated.error().message);
  std::printf("null\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view step = argc >= 2 ? argv[1] : "";
  plugins::store::StorePlugin store;
  if (step == "start" && argc == 2) {
    main::settle_at_program_start(&store, platform::confined_file_operations());
    std::printf("null\n");
    return 0;
  }
  if (step == "dedupe" && argc == 2) return dedupe(store);
  if (step == "restore-all" && argc == 2) return restore_all(store);
  if (step == "store-set" && argc == 4) return store_set(store, argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: headless start | dedupe < ARGS | restore-all | store-set KEY JSON\n");
  return 2;
}
