// The back end's share of storing a deletion run of 20,000 groups (7.3 MB of JSON, the shape the
// page stores): checking the page's text for its canonical form, the store's `set` of it (the
// arguments read and the value kept), and the `save` that writes and syncs the store file; and a
// small save of a store of years (a setting after a history of hundreds of megabytes), which
// goes in place with its redo journal, and the settling of such a journal left by a save cut
// short.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/logging.h"
#include "json/json_canonical.h"
#include "platform/data_file.h"
#include "platform/file_operations.h"
#include "platform/filesystem.h"
#include "plugins/store/store_checksum.h"
#include "plugins/store/store_commands.h"
#include "plugins/store/store_redo.h"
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
constexpr std::string_view kSaveArguments = R"({"path":".atoms-storage.dat"})";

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
  const std::string save(kSaveArguments);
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

// The history of the large store, in MB: TWINSIFT_BENCH_STORE_MEGABYTES (as `make bench` passes
// BENCH_STORE_MEGABYTES), else 200.
std::int64_t large_store_megabytes() {
  const char* given = std::getenv("TWINSIFT_BENCH_STORE_MEGABYTES");
  return given != nullptr && std::atoll(given) > 0 ? std::atoll(given) : 200;
}

// A store of a history of `megabytes` MB and the setting "show_intro": true after it, saved.
void make_large_store(plugins::store::StoreCommands& commands, std::int64_t megabytes) {
  const auto history_bytes = static_cast<std::size_t>(megabytes) * 1000 * 1000;
  std::string history = "[";
  for (int date = 0; history.size() < history_bytes; ++date) {
    if (date > 0) history += ',';
    history += run_text(kGroups, date % 60);
  }
  history += ']';
  for (const std::string& arguments :
       {set_arguments_of("dedupe_results", history), set_arguments_of("show_intro", "true")}) {
    const shell::InvokeAnswer set = commands.run("set", arguments);
    if (!set.success) throw std::runtime_error(set.payload);
  }
  if (const shell::InvokeAnswer saved = commands.run("save", kSaveArguments); !saved.success) {
    throw std::runtime_error(saved.payload);
  }
}

// A setting after the large store's history changed and saved, alternately true and false: each
// save writes a tail of a few bytes in place, with its journal, and syncs both. Wall time, as most
// of a save is waiting for the disk.
void BM_SmallSaveOfLargeStore(benchmark::State& bench) {
  const bench::ScratchFolder folder("store-bench-large");
  plugins::store::StoreCommands commands(folder.path().string(), platform::native_file_operations(),
                                         {});
  make_large_store(commands, large_store_megabytes());
  bench.counters["history_MB"] = static_cast<double>(large_store_megabytes());
  const std::string settings[2] = {set_arguments_of("show_intro", "false"),
                                   set_arguments_of("show_intro", "true")};
  int turn = 0;
  for (auto _ : bench) {
    const shell::InvokeAnswer set = commands.run("set", settings[turn++ % 2]);
    if (!set.success) throw std::runtime_error(set.payload);
    const shell::InvokeAnswer saved = commands.run("save", kSaveArguments);
    if (!saved.success) throw std::runtime_error(saved.payload);
  }
}
BENCHMARK(BM_SmallSaveOfLargeStore)->UseRealTime()->Unit(benchmark::kMillisecond);

// The journal of such a save cut short, settled as the next start settles it: the file's bytes
// before the tail read back (from the page cache here, as the file was just written) and checked
// against the journal, the tail written and synced, the journal removed.
void BM_SettleJournalOfLargeStore(benchmark::State& bench) {
  const bench::ScratchFolder folder("store-bench-settle");
  const std::string path = (folder.path() / ".atoms-storage.dat").string();
  {
    plugins::store::StoreCommands commands(folder.path().string(),
                                           platform::native_file_operations(), {});
    make_large_store(commands, large_store_megabytes());
  }
  bench.counters["history_MB"] = static_cast<double>(large_store_megabytes());
  Result<std::string> text = platform::read_data_file(path);
  Result<platform::FileStatus> status = platform::file_status(path, false);
  if (!text || !status) throw std::runtime_error("cannot read the store back");
  plugins::store::StoreRedo redo;
  redo.device = status->device;
  redo.inode = status->inode;
  redo.offset = text->rfind("true");
  redo.prefix_checksum =
      plugins::store::store_checksum(std::string_view(*text).substr(0, redo.offset));
  // Each settle logs that it finished a save; the figures need no line per round.
  base::install_sinks({}, spdlog::level::warn);
  const std::string tails[2] = {"false}", "true}"};
  int turn = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    redo.old_length = redo.offset + tails[(turn + 1) % 2].size();
    redo.tail = tails[turn++ % 2];
    redo.length = redo.offset + redo.tail.size();
    if (!platform::write_synced_data_file(plugins::store::redo_path(path),
                                          plugins::store::redo_text(redo))) {
      throw std::runtime_error("cannot write the journal");
    }
    bench.ResumeTiming();
    if (Result<void> settled = plugins::store::settle_redo(path); !settled) {
      throw std::runtime_error(settled.error().message);
    }
  }
}
BENCHMARK(BM_SettleJournalOfLargeStore)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
