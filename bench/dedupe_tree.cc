// End-to-end driver of a deletion run and its undo, the way the page uses the commands:
//   dedupe_tree dedupe DIR... [--min-size N] [--pool NAME=RANDOM,SEQUENTIAL]... [--save FILE]
//     scans with the scan command's settings (minimum size default 1 byte), replaces every
//     duplicate by a hard link, prints "groups=N linked=M failed=F space_saved=B", and with
//     --save writes the run's groups (as the page keeps them) to FILE;
//   dedupe_tree restore FILE
//     restores a saved run and prints "restored_groups=N restored_files=M errors=E".
// On standard error: "scan S ms, dedupe D ms, recorded R ms" (recorded: the report that the page
// stored the run, which settles the run's journal) and "restore T ms", the commands' own times.
// Log records below warnings are not written.
// A benchmark tool, not a product feature.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/stdout_sinks.h>

#include "base/byte_size.h"
#include "base/logging.h"
#include "commands/dedupe.h"
#include "commands/duplicate_group.h"
#include "commands/pending_runs.h"
#include "commands/restore_duplicates.h"
#include "commands/scan_settings.h"
#include "json/json_read.h"
#include "json/json_value.h"
#include "json/json_write.h"
#include "pool_option.h"
#include "scanner/console/scan_console.h"
#include "scanner/pipeline/scan.h"

namespace {

using namespace twinsift;

int usage(std::string_view problem) {
  std::fprintf(stderr, "dedupe_tree: %.*s\n", static_cast<int>(problem.size()), problem.data());
  std::fprintf(stderr,
               "usage: dedupe_tree dedupe DIR... [--min-size N] [--pool NAME=R,S]... "
               "[--save FILE]\n       dedupe_tree restore FILE\n");
  return 2;
}

int run_dedupe(int argc, char** argv) {
  std::vector<scanner::ScanPath> roots;
  std::uint64_t min_size = 1;
  std::vector<scanner::ThreadPoolSetting> pools;
  std::string save;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--min-size" && i + 1 < argc) {
      const Result<std::uint64_t> size = base::parse_byte_size(argv[++i]);
      if (!size) return usage(size.error().message);
      min_size = *size;
    } else if (arg == "--pool" && i + 1 < argc) {
      std::optional<scanner::ThreadPoolSetting> pool = bench::parse_pool_option(argv[++i]);
      if (!pool) return usage("--pool takes NAME=RANDOM,SEQUENTIAL");
      pools.push_back(std::move(*pool));
    } else if (arg == "--save" && i + 1 < argc) {
      save = argv[++i];
    } else if (arg.starts_with("--")) {
      return usage("unknown option");
    } else {
      Result<scanner::ScanPath> root = scanner::path_from_str(arg);
      if (!root) return usage(root.error().message);
      roots.push_back(std::move(*root));
    }
  }
  if (roots.empty()) return usage("no folder given");

  const auto started_at = std::chrono::steady_clock::now();
  scanner::ScanSettings settings = commands::scan_command_settings(std::move(roots));
  settings.min_size = min_size;
  settings.thread_pools = std::move(pools);
  scanner::ScanLog log = scanner::new_scan_log();
  scanner::ScanConsole console(log);
  auto scanned = scanner::run_scan(settings, console);
  if (!scanned) return usage(scanned.error().message);
  std::vector<commands::DuplicateGroup> groups;
  for (scanner::FileGroup& group : *scanned) {
    if (auto record = commands::make_duplicate_group(std::move(group))) {
      groups.push_back(std::move(*record));
    }
  }

  const auto scanned_at = std::chrono::steady_clock::now();
  const commands::DedupeResult run = commands::dedupe(groups);
  const auto deduped_at = std::chrono::steady_clock::now();
  std::size_t linked = 0;
  std::size_t failed = 0;
  for (const commands::DedupeFileGroup& group : run.groups) {
    linked += group.linked.size();
    failed += group.errors.size();
  }
  std::printf("groups=%zu linked=%zu failed=%zu space_saved=%llu\n", run.groups.size(), linked,
              failed, static_cast<unsigned long long>(run.space_saved));
  const auto ms = [](auto duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  };
  if (!save.empty()) std::ofstream(save, std::ios::binary) << json::json_text(run.groups);
  // As the page does once it has stored the run: the run's record is no longer needed. Timed
  // apart: the page reports it after the answer, but the disk work it does is the deletion's.
  const auto recording_at = std::chrono::steady_clock::now();
  commands::run_recorded(run.run_id);
  const auto recorded_at = std::chrono::steady_clock::now();
  std::fprintf(stderr, "scan %lld ms, dedupe %lld ms, recorded %lld ms\n",
               static_cast<long long>(ms(scanned_at - started_at)),
               static_cast<long long>(ms(deduped_at - scanned_at)),
               static_cast<long long>(ms(recorded_at - recording_at)));
  return 0;
}

int run_restore(int argc, char** argv) {
  if (argc != 3) return usage("restore takes the file of a saved run");
  std::ifstream in(argv[2], std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  const Result<json::JsonValue> parsed = json::parse_json(text);
  if (!parsed) return usage(parsed.error().message);
  const auto groups = json::read_json<std::vector<commands::DedupeFileGroup>>(*parsed);
  if (!groups) return usage(groups.error().message);
  const auto started_at = std::chrono::steady_clock::now();
  const commands::RestoreResult result =
      commands::restore_duplicates(*groups, commands::recorded_paths_of(*groups));
  const auto restored_at = std::chrono::steady_clock::now();
  std::size_t files = 0;
  for (const commands::RestoredGroup& group : result.restored_groups) {
    files += group.restored_files.size();
  }
  std::printf("restored_groups=%zu restored_files=%zu errors=%zu\n", result.restored_groups.size(),
              files, result.errors.size());
  std::fprintf(
      stderr, "restore %lld ms\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(restored_at - started_at).count()));
  return result.errors.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The commands log their whole input and result at debug level; at this size that text would
  // be most of what is measured.
  base::install_sinks({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, spdlog::level::warn);
  if (argc < 2) return usage("no command given");
  const std::string_view command = argv[1];
  if (command == "dedupe") return run_dedupe(argc, argv);
  if (command == "restore") return run_restore(argc, argv);
  return usage("unknown command");
}
