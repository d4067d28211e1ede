// Runs a scan with the scan command's settings and prints what it found. A benchmark driver:
//   scan_tree DIR... [--min-size N] [--pool NAME=RANDOM,SEQUENTIAL]... [--list]
// prints "groups=N redundant_files=M redundant_bytes=B"; with --list, every group's paths in
// path order, one per line, a blank line after each group.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_size.h"
#include "commands/scan_settings.h"
#include "pool_option.h"
#include "scanner/console/scan_console.h"
#include "scanner/pipeline/scan.h"

namespace {

using namespace twinsift;

// Writes the problem and the usage text to standard error and returns 2 for bad arguments; a
// failed scan exits with 1 instead.
int usage(const char* problem) {
  std::fprintf(stderr, "scan_tree: %s\n", problem);
  std::fprintf(stderr,
               "usage: scan_tree DIR... [--min-size N] [--pool NAME=RANDOM,SEQUENTIAL]... "
               "[--list]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<scanner::ScanPath> roots;
  std::uint64_t min_size = 1;
  std::vector<scanner::ThreadPoolSetting> pools;
  bool list = false;
  // Arguments are read in order; --min-size and --pool consume the next argument, and either one
  // given last, with nothing after it, falls through to the unknown-option branch.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--list") {
      list = true;
    } else if (arg == "--min-size" && i + 1 < argc) {
      // The byte-size parser's own error message becomes the usage problem, and a later --min-size
      // overrides an earlier one.
      const Result<std::uint64_t> size = base::parse_byte_size(argv[++i]);
      if (!size) return usage(size.error().message.c_str());
      min_size = *size;
    } else if (arg == "--pool" && i + 1 < argc) {
      std::optional<scanner::ThreadPoolSetting> pool = bench::parse_pool_option(argv[++i]);
      if (!pool) return usage("--pool takes NAME=RANDOM,SEQUENTIAL");
      pools.push_back(std::move(*pool));
    } else if (arg.starts_with("--")) {
      return usage("unknown option");
    } else {
      Result<scanner::ScanPath> root = scanner::path_from_str(arg);
      if (!root) return usage(root.error().message.c_str());
      roots.push_back(std::move(*root));
    }
  }
  if (roots.empty()) return usage("no folder given");

  // Starts from the scan command's settings and overrides only the minimum size and the pool list.
  scanner::ScanSettings settings = commands::scan_command_settings(std::move(roots));
  settings.min_size = min_size;
  // The pool list is replaced outright, so with no --pool option the scan is given an empty list.
  settings.thread_pools = std::move(pools);
  scanner::ScanLog log = scanner::new_scan_log();
  scanner::ScanConsole console(log);
  Result<std::vector<scanner::FileGroup>> groups = scanner::run_scan(settings, console);
  if (!groups) {
    std::fprintf(stderr, "scan_tree: %s\n", groups.error().message.c_str());
    return 1;
  }

  std::uint64_t redundant_files = 0;
  std::uint64_t redundant_bytes = 0;
  for (const scanner::FileGroup& group : *groups) {
    // A group of n files counts n - 1 redundant copies, as one file would remain; for example, 3
    // files of 1,000 bytes add 2 files and 2,000 bytes.
    redundant_files += group.files.size() - 1;
    redundant_bytes += (group.files.size() - 1) * group.file_len;
  }
  std::printf("groups=%zu redundant_files=%llu redundant_bytes=%llu\n", groups->size(),
              static_cast<unsigned long long>(redundant_files),
              static_cast<unsigned long long>(redundant_bytes));
  if (list) {
    for (const scanner::FileGroup& group : *groups) {
      for (const scanner::FileRecord& file : group.files) {
        std::printf("%s\n", scanner::path_to_string(file.path).c_str());
      }
      std::printf("\n");
    }
  }
  return 0;
}
