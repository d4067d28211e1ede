// Walks a tree as a scan does (default selector, ignore files honoured) and prints how many files
// the walk handed on. A benchmark driver: `walk_tree DIR [--threads N]`.
#include <tbb/global_control.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "scanner/console/scan_console.h"
#include "scanner/pipeline/walk.h"

int main(int argc, char** argv) {
  using namespace twinsift::scanner;
  std::optional<std::string_view> dir;
  std::size_t threads = 0;
  // A second folder argument clears the folder and stops reading, so giving more than one folder
  // ends in the usage message.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) {
      const std::string_view value = argv[++i];
      // A count of 0, or text that does not start with digits, is refused with exit status 2.
      if (std::from_chars(value.data(), value.data() + value.size(), threads).ec != std::errc{} ||
          threads == 0) {
        std::fprintf(stderr, "walk_tree: --threads takes a whole number above 0\n");
        return 2;
      }
    } else if (!dir) {
      dir = arg;
    } else {
      dir.reset();
      break;
    }
  }
  if (!dir) {
    std::fprintf(stderr, "usage: walk_tree DIR [--threads N]\n");
    return 2;
  }

  // The cap on TBB's parallelism holds while this object lives, which is until main returns;
  // without --threads, TBB chooses its own thread count.
  std::unique_ptr<tbb::global_control> limit;
  if (threads > 0) {
    limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                  threads);
  }
  ScanLog log = new_scan_log();
  ScanConsole console(log);
  // The same base is used by the selector and by canonical_roots, so patterns and roots are
  // resolved against one directory.
  const ScanPath base = current_directory_or_dot();
  // The selector is built from default pattern settings, and the scan console observes the walk.
  Walker walker = walker_new(*new_path_selector(PatternSettings{}, base));
  walker.observer = &console;
  auto root = path_from_str(*dir);
  if (!root) {
    std::fprintf(stderr, "walk_tree: %s\n", root.error().message.c_str());
    return 2;
  }
  const std::vector<ScanPath> roots = canonical_roots({std::move(*root)}, base);
  std::atomic<std::uint64_t> files{0};
  // The counter is atomic because the callback can run on several threads; relaxed order is enough
  // because the count is read only after the walk returns.
  walk_parallel(walker, roots, [&](const Walker& w, ScanPath path) {
    // A path handed on is counted only if the selector also selects it as a file.
    if (w.path_selector.is_file_selected(path)) files.fetch_add(1, std::memory_order_relaxed);
  });
  std::printf("files=%llu\n", static_cast<unsigned long long>(files.load()));
  return 0;
}
