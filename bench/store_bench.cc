// The back end's share of storing a deletion run of 20,000 groups (7.3 MB of JSON, the shape the
// page stores): checking the page's text for its canonical form, the store's `set` of it (the
// arguments read and the value kept), and the `save` that writes and syncs the store file.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "json/json_canonical.h"
#include "platform/file_operations.h"
#include "plugins/store/store_commands.h"
#include "scratch_folder.h"

namespace {

using namespace twinsift;

// The arguments of the page's `set` of a history holding one run of `groups` groups, as the
// page's JSON.stringify writes them (`date` tells runs apart).
std::string set_arguments(int groups, int date) {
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
  return "{\"path\":\".atoms-storage.dat\",\"key\":\"dedupe_results\",\"value\":[" + run + "]}";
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

}  // namespace
