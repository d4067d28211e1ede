// The directory walker: turns the roots of a scan into a stream of files.
//
// Every root and every folder and link entry is one job on a work-stealing pool of its own; a job
// that reads a directory spawns its entries' jobs, goes through its files itself (up to 256; more
// are shared out in jobs of 256) and ends, so deep trees never nest on one stack. Each file that
// survives the hidden-name rule, the visited set (when links are followed), the ignore files, the
// depth limit and the selector's directory test is handed to the caller's callback on the thread
// that found it, in no defined order. Anything that fails costs only the entry concerned: it
// becomes a warning to the observer and the walk goes on.
//
// The pool has walk_thread_count() threads, more than there are processors: on a disk whose
// folders and file records are not in memory yet, most jobs wait for a read, and a disk answers
// many reads at once far sooner than the same reads one after another.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "platform/filesystem.h"
#include "platform/result.h"
#include "scanner/paths/path.h"
#include "scanner/pipeline/scan_observer.h"
#include "scanner/selection/gitignore.h"
#include "scanner/selection/gitignore_files.h"
#include "scanner/selection/path_selector.h"

namespace twinsift::scanner {

enum class EntryKind : std::uint8_t { kFile = 0, kDir = 1, kLink = 2, kOther = 3 };

struct WalkEntry {
  ScanPath path;
  EntryKind kind;
};

// The ignore matchers in force for a directory's entries: the global rules first, then one per
// directory level that has an ignore file, from the root down. Shared and never changed; a
// directory with an ignore file gets a new stack.
using IgnoreStack = std::shared_ptr<const std::vector<std::shared_ptr<const Gitignore>>>;

struct Walker {
  PathSelector path_selector;
  // Called for every entry that reaches the rules, from all walking threads at once.
  std::function<void(const WalkEntry&)> on_visit;
  std::uint64_t max_depth = std::numeric_limits<std::uint64_t>::max();
  ScanObserver* observer = nullptr;  // warnings are dropped without one
  bool hidden = false;
  bool follow_links = false;
  bool include_file_links = false;
  bool no_ignore = false;
};

// The process's current directory, or the path of the empty text (".") when it cannot be
// obtained.
ScanPath current_directory_or_dot();

// Four threads per processor, at most 64 (and never fewer than the processors).
int walk_thread_count();

// A walker with the defaults above that takes what `selector` takes.
Walker walker_new(PathSelector selector);

// Receives each file kept; the path is the callback's to keep.
using WalkFileCallback = std::function<void(const Walker& walker, ScanPath path)>;
// The same with the file's metadata (links followed) or the reason it could not be read. The
// walk reads it by the file's name in its folder, which it holds open, so the system does not
// walk the file's whole path again.
using WalkStatusCallback = std::function<void(const Walker& walker, ScanPath path,
                                              const Result<platform::FileStatus>& status)>;

// Walks the roots, in the order given, and returns when every job has ended. The roots are
// absolute and canonical, as canonical_roots makes them, so that every path handed on is too.
void walk_parallel(const Walker& walker, std::span<const ScanPath> roots,
                   const WalkStatusCallback& on_file);
void walk_parallel(const Walker& walker, std::span<const ScanPath> roots,
                   const WalkFileCallback& on_file);

// An absolute path made canonical as the walk sees it: for a regular file, its folder is made
// canonical and the file's own name is kept as given.
ScanPath canonical_walk_path(const ScanPath& path);

// The roots of a walk: each path made absolute against `base` (itself absolute), then canonical
// by canonical_walk_path; in the order given.
std::vector<ScanPath> canonical_roots(const std::vector<ScanPath>& paths, const ScanPath& base);

}  // namespace twinsift::scanner
