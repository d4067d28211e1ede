// The back end's share of storing a deletion run of 20,000 groups (7.3 MB of JSON, the shape the
// page stores): checking the page's text for its canonical form, the store's `set` of it (the
// arguments read and the value kept), and the `save` that writes and syncs the store file; and a
// small save of a store of years (a setting after a history of hundreds of megabytes), which
// goes in place with its redo journal.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "json/json_canonical.h"
#include "platform/file_operations.h"
#include "plugins/store/store_commands.h"
#include "scratch_folder.h"

namespace {

using namespace twinsift;

// One run of `groups` groups, as the page's JSON.stringify writes it (`date` tells runs apart).
std::string run_text(int groups, int date) {
  std::string run = "{\"space_saved\":0,\"date\":\"2026-12-14T10:00:" + std::to_string(date) +
                    ".000Z\",\"groups\":[";
  for (int i = 0; i < groups; ++i) {
    const std::string n = std::to_string(i);
    const std::string size = std::to_string(4000000 + i);
    const std::string original = "/home/user/Pictures/holiday/IMG_" + n + ".jpg";
    std::string hash = n;
    hash.insert(0, 32 - hash.size(), '0');
    if (i > 0) run += ',';
    run += "{\"extension\":\"jpg\",\"original\":\"" + original + "\",\"linked\":[{\"original\":\"" +
           original + "\",\"path\":\"/home/user/Backup/Pictures/holiday/IMG_" + n +
           ".jpg\",\"file_size\":" + size +
           ",\"date\":\"2026-12-14 10:00:00\",\"file_extension\":\"jpg\"}],\"errors\":[],"
           "\"file_size\":" +
           size + ",\"space_saved\":" + size + ",\"hash\":\"" + hash + "\"}";
  }
  run += "]}";
  return run;
}

std::string set_arguments_of(std::string_view key, std::string_view value) {
  std::string text = "{\"path\":\".atoms-storage.dat\",\"key\":\"";
  text += key;
  text += "\",\"value\":";
  text += value;
  text += '}';
  return text;
}

// The arguments of the page's `set` of a history holding one run of `groups` groups.
std::string set_arguments(int groups, int date) {
  return set_arguments_of("dedupe_results", "[" + run_text(groups, date) + "]");
}

constexpr int kGroups = 20000;

void BM_CanonicalCheckOfRun(benchmark::State& bench) {
  const std::string text = set_arguments(kGroups, 0);
  for (auto _ : bench) {
    Result<std::string> canonical = json::canonical_json(text);
    if (!canonical) throw std::runtime_error(canonical.error().message);
    benchmark::DoNotOptimize(canonical->data());
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * text.size()));
}
BENCHMARK(BM_CanonicalCheckOfRun)->Unit(benchmark::kMillisecond);

// set + save alternately of two runs, so that each set changes the value and each save writes.
void BM_SetAndSaveOfRun(benchmark::State& bench) {
  const bench::ScratchFolder folder("store-bench");
  plugins::store::StoreCommands commands(folder.path().string(), platform::native_file_operations(),
                                         {});
  const std::string runs[2] = {set_arguments(kGroups, 0), set_arguments(kGroups, 1)};
  const std::string save = R"({"path":".atoms-storage.dat"})";
  const bool only_set = bench.range(0) == 0;
  int turn = 0;
  for (auto _ : bench) {
    const shell::InvokeAnswer set = commands.run("set", runs[turn++ % 2]);
    if (!set.success) throw std::runtime_error(set.payload);
    if (only_set) bench.PauseTiming();
    const shell::InvokeAnswer saved = commands.run("save", save);
    if (!saved.success) throw std::runtime_error(saved.payload);
    if (only_set) bench.ResumeTiming();
  }
}
BENCHMARK(BM_SetAndSaveOfRun)->ArgName("save")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A setting after a history of `range(0)` MB changed and saved, alternately true and false: each
// save writes a tail of a few bytes in place, with its journal, and syncs both. Wall time, as most
// of a save is waiting for the disk.
void BM_SmallSaveOfLargeStore(benchmark::State& bench) {
  const bench::ScratchFolder folder("store-bench-large");
  plugins::store::StoreCommands commands(folder.path().string(), platform::native_file_operations(),
                                         {});
  const auto history_bytes = static_cast<std::size_t>(bench.range(0)) * 1000 * 1000;
  std::string history = "[";
  for (int date = 0; history.size() < history_bytes; ++date) {
    if (date > 0) history += ',';
    history += run_text(kGroups, date % 60);
  }
  history += ']';
  const std::string save = R"({"path":".atoms-storage.dat"})";
  for (const std::string& arguments :
       {set_arguments_of("dedupe_results", history), set_arguments_of("show_intro", "true")}) {
    const shell::InvokeAnswer set = commands.run("set", arguments);
    if (!set.success) throw std::runtime_error(set.payload);
  }
  if (const shell::InvokeAnswer saved = commands.run("save", save); !saved.success) {
    throw std::runtime_error(saved.payload);
  }
  const std::string settings[2] = {set_arguments_of("show_intro", "false"),
                                   set_arguments_of("show_intro", "true")};
  int turn = 0;
  for (auto _ : bench) {
    const shell::InvokeAnswer set = commands.run("set", settings[turn++ % 2]);
    if (!set.success) throw std::runtime_error(set.payload);
    const shell::InvokeAnswer saved = commands.run("save", save);
    if (!saved.success) throw std::runtime_error(saved.payload);
  }
}
BENCHMARK(BM_SmallSaveOfLargeStore)
    ->ArgName("history_mb")
    ->Arg(200)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
