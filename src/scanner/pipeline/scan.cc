#include "scanner/pipeline/scan.h"

#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>

#include <fmt/format.h>

#include "base/utf8.h"
#include "scanner/hashing/hash_stage.h"
#include "scanner/hashing/range_hasher.h"
#include "scanner/pipeline/walk.h"
#include "scanner/selection/path_selector.h"

namespace twinsift::scanner {
namespace {

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

PatternSettings pattern_settings(const ScanSettings& settings) {
  PatternSettings patterns;
  patterns.include_names = settings.include_names;
  patterns.include_paths = settings.include_paths;
  patterns.exclude_paths = settings.exclude_paths;
  patterns.regex_patterns = settings.regex_patterns;
  patterns.case_insensitive = settings.case_insensitive;
  return patterns;
}

// The folder that relative roots and path patterns are taken against: the settings' base made
// absolute against the process's current folder (read only when the base is relative) and
// canonical, like the paths the walk hands on.
ScanPath scan_base(const ScanPath& base_dir) {
  if (path_is_absolute(base_dir)) return path_canonicalize(base_dir);
  return path_canonicalize(path_join(current_directory_or_dot(), base_dir));
}

// What the stages share; read by every thread of the scan, changed by none.
struct ScanContext {
  std::vector<ScanPath> roots;  // canonical, in the settings' order
  ReplicationFilter filter;
  FileHasher hasher;
  const ScanSettings& settings;
  ScanObserver& observer;
  DeviceList device_list;
  PathSelector selector;
};

// One stage as the observer sees it: begun when made, finished when it goes, however the stage
// ends.
class StageScope {
 public:
  StageScope(ScanObserver& observer, ScanPhase phase,
             std::optional<std::uint64_t> total = std::nullopt)
      : observer_(observer), phase_(phase) {
    observer_.stage_begun(phase_, total);
  }
  ~StageScope() { observer_.stage_finished(phase_); }
  StageScope(const StageScope&) = delete;
  StageScope& operator=(const StageScope&) = delete;

  void report(const StageCounts& counts) const { observer_.stage_counts(phase_, counts); }
  // What count_groups counts over the groups the stage hands on.
  void report(const ScanContext& context, const std::vector<FileGroup>& groups,
              ReportedFiles reported = ReportedFiles::kRedundant) const {
    const GroupCount counted = count_groups(groups, context.filter);
    report(StageCounts{.files = counted.count, .bytes = counted.bytes, .reported = reported});
  }

 private:
  ScanObserver& observer_;
  const ScanPhase phase_;
};

ReportedFiles reported_files(const ScanSettings& settings) {
  if (settings.unique_only) return ReportedFiles::kUnique;
  if (settings.replication_under) return ReportedFiles::kUnderReplicated;
  return ReportedFiles::kRedundant;
}

// What a hashing stage does to the groups as they reach it: which groups it hashes, and how.
struct HashPlan {
  GroupPredicate hashes;
  HashStep step;
  ReadAhead read_ahead;
};

// The lengths a hashing stage may need: P, the prefix length over the groups as they reach the
// prefix stage.
struct StageLengths {
  std::uint64_t prefix_length = 0;
};

bool at_least_two(const FileGroup& group) { return group.files.size() >= 2; }

HashPlan plan_prefix(const ScanContext& context, const std::vector<FileGroup>&,
                     const StageLengths& lengths) {
  return {at_least_two, prefix_step(context.observer, lengths.prefix_length, context.hasher),
          prefix_read_ahead(lengths.prefix_length)};
}

// The suffix length S and the threshold T are taken over the groups the prefix stage left.
HashPlan plan_suffix(const ScanContext& context, const std::vector<FileGroup>& groups,
                     const StageLengths&) {
  const std::uint64_t suffix_length = max_prefix_length(groups, context.device_list);
  const std::uint64_t threshold = suffix_threshold(groups, context.device_list);
  return {
      [threshold](const FileGroup& g) { return g.files.size() >= 2 && g.file_len >= threshold; },
      suffix_step(context.observer, suffix_length, context.hasher),
      suffix_read_ahead(suffix_length)};
}

// Files no longer than P were hashed whole by the prefix stage already.
HashPlan plan_contents(const ScanContext& context, const std::vector<FileGroup>&,
                       const StageLengths& lengths) {
  return {[prefix_length = lengths.prefix_length](const FileGroup& g) {
            return g.files.size() >= 2 && g.file_len >= prefix_length;
          },
          contents_step(context.hasher, context.observer), contents_read_ahead()};
}

enum class ProgressUnit : std::uint8_t { kFiles, kBytes };

struct HashingStage {
  ScanPhase phase;
  HashPlan (*plan)(const ScanContext&, const std::vector<FileGroup>&, const StageLengths&);
  AccessKind access;
  ProgressUnit unit;  // what the stage's progress counts
  bool (*keeps)(const ReplicationFilter&, const FileGroup&);
};

// The hashing stages in the order they run, each narrowing the groups the one before left.
constexpr std::array<HashingStage, 3> kHashingStages = {{
    {ScanPhase::kGroupByPrefix, plan_prefix, AccessKind::kRandom, ProgressUnit::kFiles,
     stage_filter},
    {ScanPhase::kGroupBySuffix, plan_suffix, AccessKind::kRandom, ProgressUnit::kFiles,
     stage_filter},
    {ScanPhase::kGroupByContents, plan_contents, AccessKind::kSequential, ProgressUnit::kBytes,
     final_filter},
}};

// The progress a stage expects: the files it hashes, or their bytes.
std::uint64_t progress_total(const std::vector<FileGroup>& groups, const GroupPredicate& hashed,
                             ProgressUnit unit) {
  std::uint64_t total = 0;
  for (const FileGroup& group : groups) {
    if (!hashed(group)) continue;
    total +=
        unit == ProgressUnit::kFiles ? group.files.size() : group.files.size() * group.file_len;
  }
  return total;
}

Result<std::vector<FileGroup>> run_hashing_stage(const ScanContext& context,
                                                 const HashingStage& stage,
                                                 std::vector<FileGroup> groups,
                                                 const StageLengths& lengths) {
  HashPlan plan = stage.plan(context, groups, lengths);
  const StageScope scope(context.observer, stage.phase,
                         progress_total(groups, plan.hashes, stage.unit));
  const ReplicationFilter& filter = context.filter;
  // With a hash cache, many files are answered without a read: reading them ahead would only
  // cost the disk time.
  if (context.hasher.cache) plan.read_ahead = {};
  Result<std::vector<FileGroup>> hashed = run_hash_stage(
      std::move(groups), context.device_list,
      HashStageRule{std::move(plan.hashes), std::move(plan.step), stage.access,
                    [&filter, keeps = stage.keeps](const FileGroup& g) { return keeps(filter, g); },
                    std::move(plan.read_ahead)});
  if (!hashed) return hashed.error();
  scope.report(context, *hashed, reported_files(context.settings));
  return hashed;
}

std::vector<FileGroup> scan_files(ScanContext& context) {
  const ScanSettings& settings = context.settings;
  ScanObserver& observer = context.observer;
  PerThreadFiles lists;
  std::uint64_t count = 0;
  {
    const StageScope stage(observer, ScanPhase::kScanFiles);
    Walker walker = walker_new(context.selector);
    walker.max_depth = settings.max_depth.value_or(kNoLimit);
    walker.hidden = settings.hidden;
    walker.follow_links = settings.follow_links;
    walker.include_file_links = settings.include_file_links;
    walker.no_ignore = settings.no_ignore;
    walker.observer = &observer;
    std::atomic<std::uint64_t> entries{0};
    walker.on_visit = [&](const WalkEntry&) {
      entries.fetch_add(1, std::memory_order_relaxed);
      observer.progress(1);
    };

    const std::uint64_t min_size = settings.min_size;
    const std::uint64_t max_size = settings.max_size.value_or(kNoLimit);
    walk_parallel(walker, context.roots,
                  [&](const Walker& w, ScanPath path, const Result<platform::FileStatus>& status) {
                    collect_file(w.path_selector, context.device_list, observer, min_size, max_size,
                                 lists, std::move(path), status);
                  });

    std::uint64_t bytes = 0;
    for (const std::vector<FileRecord>& list : lists) {
      count += list.size();
      for (const FileRecord& file : list) bytes += file.len;
    }
    stage.report(StageCounts{.files = count, .bytes = bytes, .entries = entries.load()});
  }

  const StageScope stage(observer, ScanPhase::kGroupBySize, count);
  std::vector<FileGroup> groups = group_by_size(lists, observer, context.filter);
  stage.report(context, groups);
  return groups;
}

}  // namespace

ReplicationFilter replication_filter(const ScanSettings& settings, std::vector<ScanPath> roots) {
  ReplicationFilter filter;
  if (settings.unique_only) {
    filter.mode = ReplicationMode::kUnder;
    filter.bound = 2;
  } else if (settings.replication_under) {
    filter.mode = ReplicationMode::kUnder;
    filter.bound = *settings.replication_under;
  } else if (settings.replication_over) {
    filter.mode = ReplicationMode::kOver;
    filter.bound = *settings.replication_over;
  }
  filter.roots = std::move(roots);
  filter.link_grouping = !settings.hard_links_as_copies;
  return filter;
}

Result<std::vector<FileGroup>> run_scan(const ScanSettings& settings, ScanObserver& observer) {
  std::optional<ScanContext> set_up;
  {
    // Nothing is walked or opened before every setting has been checked.
    const StageScope stage(observer, ScanPhase::kInitializing);
    const ThreadPoolMap pools = thread_pool_map(settings.thread_pools);
    DeviceList devices = build_device_list(pools);
    // One base and one set of roots for the whole scan: the walk, the selector and the
    // isolation roots all see the same canonical paths.
    const ScanPath base = scan_base(settings.base_dir);
    std::vector<ScanPath> roots = canonical_roots(settings.paths, base);
    ReplicationFilter filter =
        replication_filter(settings, settings.isolate_roots ? roots : std::vector<ScanPath>{});

    Result<PathSelector, PatternError> selector =
        new_path_selector(pattern_settings(settings), base);
    if (!selector)
      return plain_error(fmt::format("Invalid pattern: {}", selector.error().message()));

    FileHasher hasher;
    if (settings.use_cache) {
      Result<HashCache> cache = cache_dir();
      if (!cache) return cache.error();
      hasher.cache = std::move(*cache);
    }
    if (Result<void> names = check_pool_names(pools, devices); !names) return names.error();

    set_up.emplace(ScanContext{std::move(roots), std::move(filter), std::move(hasher), settings,
                               observer, std::move(devices), std::move(*selector)});
  }
  ScanContext& context = *set_up;

  std::vector<FileGroup> groups = scan_files(context);

  {
    const StageScope stage(observer, ScanPhase::kGroupByPaths);
    groups = remove_repeated_paths(std::move(groups), context.filter);
    stage.report(context, groups);
  }

  const StageLengths lengths{max_prefix_length(groups, context.device_list)};
  for (const HashingStage& stage : kHashingStages) {
    Result<std::vector<FileGroup>> hashed =
        run_hashing_stage(context, stage, std::move(groups), lengths);
    if (!hashed) return hashed.error();
    groups = std::move(*hashed);
  }

  // Largest files first; no two groups share both length and hash, so the order is total.
  tbb::parallel_sort(groups.begin(), groups.end(), [](const FileGroup& a, const FileGroup& b) {
    return a.file_len != b.file_len ? a.file_len > b.file_len : a.hash > b.hash;
  });
  tbb::parallel_for(std::size_t{0}, groups.size(),
                    [&](std::size_t g) { regroup(groups[g], context.filter.roots); });
  return groups;
}

}  // namespace twinsift::scanner
