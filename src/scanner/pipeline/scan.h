// The scan pipeline: settings in, groups of files with identical content out, largest files
// first. Walks the roots, collects candidate files, and narrows them stage by stage: by size, by
// repeated paths, by the hash of a prefix, of a suffix and of the whole content. Stages, progress,
// warnings and what each stage found go to the scan's observer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "scanner/paths/path.h"
#include "scanner/pipeline/device.h"
#include "scanner/pipeline/group.h"
#include "scanner/pipeline/scan_observer.h"

namespace twinsift::scanner {

struct ScanSettings {
  std::optional<std::uint64_t> max_depth;          // absent: no limit
  std::optional<std::uint64_t> replication_over;   // report groups with more replicas
  std::optional<std::uint64_t> replication_under;  // report groups with fewer replicas
  std::optional<std::uint64_t> max_size;           // largest length collected, inclusive
  std::vector<std::string> include_names;
  std::vector<std::string> include_paths;
  std::vector<std::string> exclude_paths;
  std::vector<ThreadPoolSetting> thread_pools;
  // Relative entries of `paths` and relative path patterns are taken against it; a relative base
  // is taken against the process's current folder.
  ScanPath base_dir = *path_from_str(".");
  std::vector<ScanPath> paths;  // the roots, in order
  std::uint64_t min_size = 0;   // smallest length collected, inclusive
  bool hidden = false;
  bool no_ignore = false;
  bool follow_links = false;
  bool hard_links_as_copies = false;
  bool include_file_links = false;
  bool isolate_roots = false;
  bool unique_only = false;
  bool case_insensitive = false;
  bool regex_patterns = true;
  bool use_cache = false;
};

// The replication rule the settings ask for; `roots` are the isolation roots (empty unless the
// settings isolate them).
ReplicationFilter replication_filter(const ScanSettings& settings, std::vector<ScanPath> roots);

// Fails only while setting up (bad pattern, cache, pool name) or when a hashing stage cannot
// start its threads; anything that fails for one file or folder is reported and skipped.
Result<std::vector<FileGroup>> run_scan(const ScanSettings& settings, ScanObserver& observer);

}  // namespace twinsift::scanner
