/*
 * Runs a whole scan, from settings to reported groups. run_scan checks every setting first (thread
 * pools, patterns, cache, pool names) and only then walks the paths. The files found are grouped
 * by size and cleared of repeated paths, then narrowed by three hashing stages (prefix, suffix and
 * whole contents), each hashing only the groups its predicate picks and dropping groups by the
 * stage or final filter. The stages share one ScanContext, and each stage's result is logged as a
 * count and a size before the next stage begins.
 */
#include "scanner/pipeline/phase.h"

#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>

#include <fmt/format.h>

#include "base/byte_size.h"
#include "base/utf8.h"
#include "scanner/hashing/hash_stage.h"
#include "scanner/hashing/range_hasher.h"
#include "scanner/pipeline/walk.h"
#include "scanner/selection/path_selector.h"

namespace twinsift::scanner {
namespace {

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// The order the stages run in; a stage's number on the console is its position here plus one.
constexpr std::array<ScanPhase, 6> kPhases = {
    ScanPhase::kScanFiles,     ScanPhase::kGroupBySize,   ScanPhase::kGroupByPaths,
    ScanPhase::kGroupByPrefix, ScanPhase::kGroupBySuffix, ScanPhase::kGroupByContents,
};

std::string stage_message(ScanPhase phase) {
  // A stage's label is its position plus one, out of six: kGroupBySize gives 2/6 followed by its
  // display name.
  const auto at = std::find(kPhases.begin(), kPhases.end(), phase);
  return fmt::format("{}/{}: {}", at - kPhases.begin() + 1, kPhases.size(),
                     phase_display_name(phase));
}

PatternSettings pattern_settings(const ScanSettings& settings) {
  PatternSettings patterns;
  patterns.include_names = settings.include_names;
  patterns.include_paths = settings.include_paths;
  patterns.exclude_paths = settings.exclude_paths;
  patterns.regex_patterns = settings.regex_patterns;
  patterns.case_insensitive = settings.case_insensitive;
  return patterns;
}

// Every pool name must be a known pool kind or "dev:" and the name of a device of this scan.
std::optional<ScanError> check_pool_names(const ThreadPoolMap& pools, const DeviceList& devices) {
  static constexpr std::array<std::string_view, 6> kAccepted = {"ssd",     "hdd",  "removable",
                                                                "unknown", "main", "default"};
  for (const auto& [raw_name, counts] : pools) {
    // Names are converted lossily to UTF-8, so any name can be compared and shown in the error.
    const std::string name = base::utf8_lossy(raw_name);
    // A dev: name must match the name of one of this scan's devices; the first name that fails
    // ends the check with its error.
    if (name.size() >= 4 && name.starts_with("dev:")) {
      const std::string_view device = std::string_view(name).substr(4);
      const bool known = std::any_of(devices.devices.begin(), devices.devices.end(),
                                     [&](const Device& d) { return d.name == device; });
      if (!known) return ScanError{fmt::format("Unknown device: {}", device)};
    } else if (std::find(kAccepted.begin(), kAccepted.end(), name) == kAccepted.end()) {
      return ScanError{fmt::format("Unknown thread pool or device type: {}", name)};
    }
  }
  return std::nullopt;
}

// Counts the files of the groups that `counted` picks, to size a stage's progress bar.
std::uint64_t files_in(const std::vector<FileGroup>& groups, const GroupPredicate& counted) {
  std::uint64_t files = 0;
  for (const FileGroup& group : groups) {
    if (counted(group)) files += group.files.size();
  }
  return files;
}

// What the stages share; read by every thread of the scan, changed by none.
struct ScanContext {
  ReplicationFilter filter;
  FileHasher hasher;
  // Settings and log are held by reference, so the context must not outlive run_scan's arguments.
  const ScanSettings& settings;
  ScanLog& log;
  DeviceList device_list;
  PathSelector selector;
};

void report(const ScanContext& context, std::string_view what,
            const std::vector<FileGroup>& groups) {
  const GroupCount counted = count_groups(groups, context.filter);
  context.log.log_info(
      fmt::format("Found {} ({}) {}", counted.count, base::format_byte_size(counted.bytes), what));
}

std::vector<FileGroup> scan_files(ScanContext& context) {
  const ScanSettings& settings = context.settings;
  PerThreadFiles lists;
  ScanBar spinner = context.log.new_spinner(stage_message(ScanPhase::kScanFiles));

  Walker walker = walker_new();
  walker.path_selector = context.selector;
  // A missing depth or size limit becomes the largest 64-bit value, so every depth or length
  // passes.
  walker.max_depth = settings.max_depth.value_or(kNoLimit);
  walker.hidden = settings.hidden;
  walker.follow_links = settings.follow_links;
  walker.include_file_links = settings.include_file_links;
  walker.no_ignore = settings.no_ignore;
  walker.scan_log = &context.log;
  // Each visited entry moves the spinner by one; its position is the entry count logged after the
  // walk.
  walker.on_visit = [&spinner](const WalkEntry&) { spinner.add_to_position(1); };

  const std::uint64_t min_size = settings.min_size;
  const std::uint64_t max_size = settings.max_size.value_or(kNoLimit);
  const std::vector<ScanPath> roots = resolve_input_paths(settings.paths, settings.base_dir);
  walk_parallel(walker, roots,
                [&](const Walker& w, ScanPath path, const Result<platform::FileStatus>& status) {
                  collect_file(w.path_selector, context.device_list, context.log, min_size,
                               max_size, lists, std::move(path), status);
                });
  context.log.log_info(fmt::format("Scanned {} file entries", spinner.position()));

  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
  // Total files and bytes are summed from every thread's list before group_by_size moves the
  // records out.
  for (const std::vector<FileRecord>& list : lists) {
    count += list.size();
    for (const FileRecord& file : list) bytes += file.len;
  }
  context.log.log_info(fmt::format("Found {} ({}) files matching selection criteria", count,
                                   base::format_byte_size(bytes)));
  spinner.release();

  ScanBar bar = context.log.new_item_bar(stage_message(ScanPhase::kGroupBySize), count);
  // The item bar is sized by the file count just summed, to match group_by_size's one progress
  // report per file.
  std::vector<FileGroup> groups = group_by_size(lists, bar, context.filter);
  report(context, "candidates after grouping by size", groups);
  return groups;
}

Result<std::vector<FileGroup>, ScanError> hash_stage(ScanContext& context,
                                                     std::vector<FileGroup> groups,
                                                     const HashStageRule& rule) {
  Result<std::vector<FileGroup>> hashed =
      run_hash_stage(std::move(groups), context.device_list, rule);
  // A hashing failure keeps only its message, as a ScanError.
  if (!hashed) return ScanError{hashed.error().message};
  return std::move(*hashed);
}

}  // namespace

std::string_view phase_display_name(ScanPhase phase) {
  switch (phase) {
    case ScanPhase::kScanFiles:
      return "Scanning files";
    case ScanPhase::kGroupByPaths:
      return "";
    case ScanPhase::kGroupBySize:
      return "Grouping by size";
    case ScanPhase::kGroupByPrefix:
      return "Grouping by prefix";
    case ScanPhase::kGroupBySuffix:
      return "Grouping by suffix";
    case ScanPhase::kGroupByContents:
      return "Grouping by contents";
  }
  return "";
}

ReplicationFilter replication_filter(const ScanSettings& settings, std::vector<ScanPath> roots) {
  ReplicationFilter filter;
  // unique_only takes precedence over replication_under, which takes precedence over
  // replication_over; with none of them set, the filter stays Over with bound 1.
  if (settings.unique_only) {
    filter.mode = ReplicationMode::kUnder;
    // Unique means fewer than 2 replicas.
    filter.bound = 2;
  } else if (settings.replication_under) {
    filter.mode = ReplicationMode::kUnder;
    filter.bound = *settings.replication_under;
  } else if (settings.replication_over) {
    filter.mode = ReplicationMode::kOver;
    filter.bound = *settings.replication_over;
  }
  filter.roots = std::move(roots);
  // Hard links count as separate replicas only when the settings ask for it.
  filter.link_grouping = !settings.hard_links_as_copies;
  return filter;
}

Result<std::vector<FileGroup>, ScanError> run_scan(const ScanSettings& settings, ScanLog& log) {
  // Set-up: nothing is walked or opened before every setting has been checked.
  ScanBar initializing = log.new_spinner("Initializing");
  const ThreadPoolMap pools = thread_pool_map(settings.thread_pools);
  DeviceList devices = build_device_list(pools);
  const ScanPath base = current_directory_or_dot();
  // Isolation roots are the resolved input paths only when isolate_roots is set; an empty list
  // means no isolation.
  ReplicationFilter filter = replication_filter(
      settings, settings.isolate_roots ? resolve_input_paths(settings.paths, settings.base_dir)
                                       : std::vector<ScanPath>{});

  Result<PathSelector, PatternError> selector = new_path_selector(pattern_settings(settings), base);
  if (!selector) return ScanError{fmt::format("Invalid pattern: {}", selector.error().message())};

  FileHasher hasher;
  if (settings.use_cache) {
    Result<HashCache> cache = cache_dir();
    if (!cache) return ScanError{cache.error().message};
    hasher.cache = std::move(*cache);
  }
  // Pool names are checked against the devices built from those same pools, and before anything is
  // walked.
  if (std::optional<ScanError> bad_pool = check_pool_names(pools, devices)) return *bad_pool;

  // Filter, hasher, devices and selector are moved into the context, while settings and log stay
  // referenced.
  ScanContext context{std::move(filter),  std::move(hasher),   settings, log,
                      std::move(devices), std::move(*selector)};
  initializing.release();

  std::vector<FileGroup> groups = scan_files(context);

  groups = remove_repeated_paths(std::move(groups), context.filter);
  report(context, "candidates after grouping by paths", groups);

  // Groups of one file cannot split further, so the prefix stage hashes only groups of two or
  // more.
  const auto at_least_two = [](const FileGroup& g) { return g.files.size() >= 2; };
  // Every stage but the last drops groups by the stage filter.
  const auto keep_stage = [&context](const FileGroup& g) {
    return stage_filter(context.filter, g);
  };

  // The largest per-device prefix over the remaining files, so one length serves every device in
  // the scan.
  const std::uint64_t prefix_length = max_prefix_length(groups, context.device_list);
  {
    ScanBar bar =
        log.new_item_bar(stage_message(ScanPhase::kGroupByPrefix), files_in(groups, at_least_two));
    auto hashed =
        hash_stage(context, std::move(groups),
                   HashStageRule{at_least_two, prefix_step(bar, prefix_length, context.hasher),
                                 AccessKind::kRandom, keep_stage});
    if (!hashed) return hashed.error();
    groups = std::move(*hashed);
    report(context, "candidates after grouping by prefix", groups);
  }

  {
    // Recomputed over the groups left after the prefix stage, and passed to suffix_step as its
    // length.
    const std::uint64_t suffix_length = max_prefix_length(groups, context.device_list);
    const std::uint64_t threshold = suffix_threshold(groups, context.device_list);
    // Only groups of two or more files, each at least threshold bytes long, are hashed in this
    // stage.
    const GroupPredicate long_enough = [threshold](const FileGroup& g) {
      return g.files.size() >= 2 && g.file_len >= threshold;
    };
    ScanBar bar =
        log.new_item_bar(stage_message(ScanPhase::kGroupBySuffix), files_in(groups, long_enough));
    auto hashed =
        hash_stage(context, std::move(groups),
                   HashStageRule{long_enough, suffix_step(bar, suffix_length, context.hasher),
                                 AccessKind::kRandom, keep_stage});
    if (!hashed) return hashed.error();
    groups = std::move(*hashed);
    report(context, "candidates after grouping by suffix", groups);
  }

  {
    const GroupPredicate not_yet_whole = [prefix_length](const FileGroup& g) {
      // Groups whose files are shorter than the prefix length are not hashed in this stage.
      return g.files.size() >= 2 && g.file_len >= prefix_length;
    };
    std::uint64_t total_bytes = 0;
    for (const FileGroup& group : groups) {
      // The byte bar counts every file's full length: 3 files of 10 MiB add 30 MiB.
      if (not_yet_whole(group)) total_bytes += group.files.size() * group.file_len;
    }
    ScanBar bytes = log.new_byte_bar(stage_message(ScanPhase::kGroupByContents), total_bytes);
    auto hashed = hash_stage(
        context, std::move(groups),
        HashStageRule{not_yet_whole, contents_step(context.hasher, bytes), AccessKind::kSequential,
                      [&context](const FileGroup& g) { return final_filter(context.filter, g); }});
    if (!hashed) return hashed.error();
    groups = std::move(*hashed);
    // The report's word follows the same precedence as replication_filter.
    const std::string_view word = settings.unique_only         ? "unique"
                                  : settings.replication_under ? "under-replicated"
                                                               : "redundant";
    report(context, fmt::format("{} files", word), groups);
  }

  // Largest files first; no two groups share both length and hash, so the order is total.
  tbb::parallel_sort(groups.begin(), groups.end(), [](const FileGroup& a, const FileGroup& b) {
    // Descending length, then descending hash.
    return a.file_len != b.file_len ? a.file_len > b.file_len : a.hash > b.hash;
  });
  tbb::parallel_for(std::size_t{0}, groups.size(),
                    [&](std::size_t g) { regroup(groups[g], context.filter.roots); });
  return groups;
}

}  // namespace twinsift::scanner
