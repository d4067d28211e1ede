// Cost of the back end's record of linked paths as a user's history grows: a deletion adding its
// run's line, a restore reading the lines of one run, and a start that keeps every run, each over
// a record of years (by default 400 runs of 1,000 paths, about 25 MB).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "commands/linked_paths_record.h"

namespace {

using namespace twinsift;
using namespace twinsift::commands;
namespace fs = std::filesystem;

constexpr int kRuns = 400;
constexpr int kPathsPerRun = 1000;

std::string run_id(int run) { return fmt::format("{:032x}", run + 1); }

// A record of kRuns runs in a folder of its own, removed at exit.
class Record {
 public:
  Record() {
    folder_ =
        fs::temp_directory_path() / fmt::format("linked-paths-bench-{:x}", std::random_device{}());
    fs::create_directories(folder_);
    path_ = (folder_ / "linked-paths").string();
    std::ofstream out(path_, std::ios::binary);
    for (int run = 0; run < kRuns; ++run) {
      out << R"({"run_id":")" << run_id(run) << R"(","paths":[)";
      for (int path = 0; path < kPathsPerRun; ++path) {
        out << (path > 0 ? "," : "")
            << fmt::format(R"("/home/me/Pictures/Holidays {}/IMG_{:05}.jpg")", run, path);
      }
      out << "]}\n";
    }
  }
  ~Record() { fs::remove_all(folder_); }
  const std::string& path() const { return path_; }
  std::uint64_t size() const { return fs::file_size(path_); }

 private:
  fs::path folder_;
  std::string path_;
};

Record& record() {
  static Record made;
  return made;
}

DedupeFileGroup linked_group(int at) {
  DedupeFileGroup group;
  group.original = fmt::format("/home/me/new/kept-{}.jpg", at);
  group.linked.push_back(
      DeleteResult{group.original, fmt::format("/home/me/new/copy-{}.jpg", at), {}, "jpg", 1, {}});
  return group;
}

void BM_DeletionAddsItsRun(benchmark::State& state) {
  const std::string& path = record().path();  // made before the clock runs
  int run = kRuns;
  for (auto _ : state) {
    if (!record_linked_paths(path, run_id(run), {linked_group(run)})) {
      state.SkipWithError("the record could not be written");
    }
    ++run;
  }
  state.counters["record_MB"] = static_cast<double>(record().size()) / 1e6;
}
BENCHMARK(BM_DeletionAddsItsRun)->Unit(benchmark::kMillisecond);

void BM_RestoreReadsOneRun(benchmark::State& state) {
  const std::unordered_set<std::string> one{run_id(kRuns / 2)};
  for (auto _ : state) {
    Result<RecordedPaths> read = linked_paths_of_runs(record().path(), one);
    if (!read) state.SkipWithError("the record could not be read");
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_RestoreReadsOneRun)->Unit(benchmark::kMillisecond);

void BM_StartKeepsEveryRun(benchmark::State& state) {
  std::unordered_set<std::string> all;
  for (int run = 0; run < 2 * kRuns; ++run) all.insert(run_id(run));
  for (auto _ : state) {
    if (!keep_only_runs(record().path(), all)) state.SkipWithError("the record could not be read");
  }
}
BENCHMARK(BM_StartKeepsEveryRun)->Unit(benchmark::kMillisecond);

}  // namespace
