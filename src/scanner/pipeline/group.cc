/*
 * Builds and narrows the candidate groups of a scan. Collected files, one list per thread, are put
 * in ascending length and cut into runs of one length. Each run becomes a group, built in parallel
 * shares and joined in run order, and is kept only when the stage filter passes it. Later steps
 * drop repeated paths within a group, count replicas to filter and report groups, choose
 * per-device prefix and suffix sizes, and put a finished group's files in reporting order.
 */
#include "scanner/pipeline/group.h"

#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_set>

namespace twinsift::scanner {
namespace {

constexpr std::uint64_t kSolidStatePrefix = 4'096;
constexpr std::uint64_t kRotatingPrefix = 16'384;
constexpr std::uint64_t kSolidStateSuffixThreshold = 65'536;
constexpr std::uint64_t kRotatingSuffixThreshold = 67'108'864;

// The top 16 bits of a file's location index the device list, so every location must carry an
// index within it.
const Device& device_of(const DeviceList& devices, const FileRecord& file) {
  return devices.devices[file.location >> 48];
}

std::optional<std::size_t> first_root_containing(const std::vector<ScanPath>& roots,
                                                 const ScanPath& path) {
  for (std::size_t i = 0; i < roots.size(); ++i) {
    // The first matching root wins, so a path under two nested roots counts under the one listed
    // first.
    if (path_is_prefix_of(roots[i], path)) return i;
  }
  return std::nullopt;
}

// The number of replicas, without forming them where a count will do.
std::uint64_t replica_count(const FileGroup& group, const ReplicationFilter& filter) {
  if (group.files.size() <= 1) return group.files.size();
  if (filter.roots.empty()) {
    // Without roots or link grouping, every file is its own replica.
    if (!filter.link_grouping) return group.files.size();
    std::vector<FileId> ids;
    ids.reserve(group.files.size());
    for (const FileRecord& file : group.files) ids.push_back(file.file_id);
    // Sorting and then unique counts distinct FileIds: three paths, two of them hard links of one
    // file, give 2.
    std::sort(ids.begin(), ids.end());
    return static_cast<std::uint64_t>(std::unique(ids.begin(), ids.end()) - ids.begin());
  }
  return split_group(group, filter.roots, filter.link_grouping).size();
}

// Runs `contribution` on the device of every file of every group and keeps the largest. Zero is
// the reduction's start and means no file was seen, so contributions must be above zero; in that
// case the first listed device answers, which needs a non-empty device list.
template <class Contribution>
std::uint64_t max_over_files(const std::vector<FileGroup>& groups, const DeviceList& devices,
                             Contribution contribution) {
  const std::uint64_t none = 0;
  const std::uint64_t found = tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, groups.size()), none,
      [&](const tbb::blocked_range<std::size_t>& range, std::uint64_t best) {
        for (std::size_t g = range.begin(); g != range.end(); ++g) {
          for (const FileRecord& file : groups[g].files) {
            best = std::max(best, contribution(device_of(devices, file)));
          }
        }
        return best;
      },
      [](std::uint64_t a, std::uint64_t b) { return std::max(a, b); });
  return found != none ? found : contribution(devices.devices.front());
}

}  // namespace

void collect_file(const PathSelector& selector, const DeviceList& devices, ScanObserver& observer,
                  std::uint64_t min_size, std::uint64_t max_size, PerThreadFiles& lists,
                  ScanPath path) {
  // The selector check comes first, so an unselected path is never passed to file_info_for_path.
  if (!selector.is_file_selected(path)) return;
  std::optional<FileRecord> record = file_info_for_path(std::move(path), devices, observer);
  if (!record || record->len < min_size || record->len > max_size) return;
  lists.local().push_back(std::move(*record));
}

void collect_file(const PathSelector& selector, const DeviceList& devices, ScanObserver& observer,
                  std::uint64_t min_size, std::uint64_t max_size, PerThreadFiles& lists,
                  ScanPath path, const Result<platform::FileStatus>& status) {
  if (!selector.is_file_selected(path)) return;
  std::optional<FileRecord> record = file_info_for_path(std::move(path), devices, observer, status);
  if (!record || record->len < min_size || record->len > max_size) return;
  lists.local().push_back(std::move(*record));
}

std::vector<FileGroup> group_by_size(PerThreadFiles& lists, ScanObserver& observer,
                                     const ReplicationFilter& filter) {
  // Every file by its place (list, index), the lists in their order: a file is moved only once,
  // into its group.
  struct Place {
    std::uint32_t list;
    std::uint32_t index;
  };
  std::vector<std::vector<FileRecord>*> sources;
  std::size_t total = 0;
  for (std::vector<FileRecord>& list : lists) {
    sources.push_back(&list);
    total += list.size();
  }
  std::vector<Place> order;
  order.reserve(total);
  for (std::uint32_t l = 0; l < sources.size(); ++l) {
    for (std::uint32_t i = 0; i < sources[l]->size(); ++i) order.push_back(Place{l, i});
    observer.progress(sources[l]->size());
  }
  const auto file = [&sources](const Place& at) -> FileRecord& {
    return (*sources[at.list])[at.index];
  };
  // Ascending length; equal lengths keep the order the lists gave them.
  tbb::parallel_sort(order.begin(), order.end(), [&file](const Place& a, const Place& b) {
    const std::uint64_t x = file(a).len;
    const std::uint64_t y = file(b).len;
    if (x != y) return x < y;
    // Ties broken by (list, index) make the order total, so the result does not depend on how the
    // parallel sort splits its work.
    return a.list != b.list ? a.list < b.list : a.index < b.index;
  });

  // Where each length begins in `order`, and the end.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Lengths 5, 5, 9 give starts 0 and 2, and then 3 once the end is added: two runs.
    if (i == 0 || file(order[i]).len != file(order[i - 1]).len) starts.push_back(i);
  }
  starts.push_back(order.size());

  // With no files, starts holds only the end, so there are zero runs and no groups.
  GroupShares shares = make_group_shares(starts.size() - 1, [&](std::size_t g) {
    std::optional<FileGroup> group(FileGroup{{}, file(order[starts[g]]).len, FileHash{}});
    group->files.reserve(starts[g + 1] - starts[g]);
    for (std::size_t i = starts[g]; i < starts[g + 1]; ++i) {
      group->files.push_back(std::move(file(order[i])));
    }
    if (!stage_filter(filter, *group)) group.reset();
    return group;
  });
  // The records have all moved: the lists go before the groups are joined.
  for (std::vector<FileRecord>& list : lists) std::vector<FileRecord>().swap(list);
  return join_group_shares(std::move(shares));
}

GroupShares make_group_shares(
    std::size_t runs, const std::function<std::optional<FileGroup>(std::size_t)>& make_group) {
  constexpr std::size_t kRunsPerShare = 1'024;
  // Runs are split into shares of 1,024, rounded up: 2,500 runs give three shares, covering runs 0
  // to 1,023, 1,024 to 2,047 and 2,048 to 2,499.
  GroupShares shares((runs + kRunsPerShare - 1) / kRunsPerShare);
  tbb::parallel_for(std::size_t{0}, shares.size(), [&](std::size_t s) {
    const std::size_t last = std::min(runs, (s + 1) * kRunsPerShare);
    for (std::size_t r = s * kRunsPerShare; r < last; ++r) {
      if (std::optional<FileGroup> group = make_group(r)) shares[s].push_back(std::move(*group));
    }
  });
  return shares;
}

std::vector<FileGroup> join_group_shares(GroupShares shares) {
  std::size_t total = 0;
  for (const std::vector<FileGroup>& share : shares) total += share.size();
  std::vector<FileGroup> groups;
  groups.reserve(total);
  for (std::vector<FileGroup>& share : shares) {
    // Moving share by share keeps run order, and each share's storage is released as soon as its
    // groups have moved.
    for (FileGroup& group : share) groups.push_back(std::move(group));
    std::vector<FileGroup>().swap(share);
  }
  return groups;
}

std::vector<FileGroup> remove_repeated_paths(std::vector<FileGroup> groups,
                                             const ReplicationFilter& filter) {
  // Plain chars, not vector<bool>, so parallel tasks that write different entries never share a
  // byte.
  std::vector<char> keep(groups.size(), 0);
  tbb::parallel_for(std::size_t{0}, groups.size(), [&](std::size_t g) {
    // Only files with the same location can repeat a path. A stable sort gathers them into buckets
    // and keeps their order, so the first one met in the group is the one that stays.
    FileGroup& group = groups[g];
    // Buckets of one location, in ascending location; files keep their order inside a bucket.
    std::stable_sort(
        group.files.begin(), group.files.end(),
        [](const FileRecord& a, const FileRecord& b) { return a.location < b.location; });
    std::vector<FileRecord> handed_on;
    handed_on.reserve(group.files.size());
    for (std::size_t start = 0; start < group.files.size();) {
      std::size_t end = start + 1;
      while (end < group.files.size() && group.files[end].location == group.files[start].location) {
        ++end;
      }
      // A file alone in its bucket is handed on without hashing its path.
      if (end - start == 1) {
        handed_on.push_back(std::move(group.files[start]));
      } else {
        std::unordered_set<FileHash, FileHashKey> seen;
        for (std::size_t i = start; i < end; ++i) {
          // Paths are compared by their 128-bit hash; the first file in the bucket with a given
          // hash is kept.
          if (seen.insert(path_hash128(group.files[i].path)).second) {
            handed_on.push_back(std::move(group.files[i]));
          }
        }
      }
      start = end;
    }
    group.files = std::move(handed_on);
    // The filter runs on the trimmed group, because dropping paths can lower its replica count.
    keep[g] = stage_filter(filter, group);
  });
  std::vector<FileGroup> kept;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (keep[g]) kept.push_back(std::move(groups[g]));
  }
  return kept;
}

std::vector<std::vector<const FileRecord*>> split_group(const FileGroup& group,
                                                        const std::vector<ScanPath>& roots,
                                                        bool link_grouping) {
  // One slot per root in root order, so root replicas always come first; slots left empty are
  // erased at the end.
  std::vector<std::vector<const FileRecord*>> replicas(roots.size());
  std::map<FileId, std::vector<const FileRecord*>> by_id;
  std::vector<std::vector<const FileRecord*>> singles;
  for (const FileRecord& file : group.files) {
    if (const std::optional<std::size_t> root = first_root_containing(roots, file.path)) {
      replicas[*root].push_back(&file);
    } else if (link_grouping) {
      by_id[file.file_id].push_back(&file);
    } else {
      singles.push_back({&file});
    }
  }
  for (auto& [id, files] : by_id) replicas.push_back(std::move(files));
  for (auto& single : singles) replicas.push_back(std::move(single));
  std::erase_if(replicas, [](const auto& replica) { return replica.empty(); });
  return replicas;
}

bool stage_filter(const ReplicationFilter& filter, const FileGroup& group) {
  // Under the Under rule no stage drops a group, because a group above the bound now can still be
  // split by later hashes into groups below it.
  if (filter.mode == ReplicationMode::kUnder) return true;
  // Over keeps a group with more replicas than the bound: with bound 1, two replicas pass and one
  // does not.
  return filter.bound < replica_count(group, filter);
}

bool final_filter(const ReplicationFilter& filter, const FileGroup& group) {
  const std::uint64_t replicas = replica_count(group, filter);
  // Both comparisons are strict: under Under with bound 2, only groups of one replica pass.
  return filter.mode == ReplicationMode::kOver ? filter.bound < replicas : replicas < filter.bound;
}

GroupCount count_groups(const std::vector<FileGroup>& groups, const ReplicationFilter& filter) {
  GroupCount total;
  for (const FileGroup& group : groups) {
    std::uint64_t n = 0;
    if (filter.mode == ReplicationMode::kOver) {
      // A bound below 2 counts as 1, so the first replica is never counted as redundant.
      const std::uint64_t k = filter.bound >= 2 ? filter.bound : 1;
      if (filter.roots.empty()) {
        // Without roots, each file beyond the first k counts: 5 files with bound 1 give 4.
        n = group.files.size() > k ? group.files.size() - k : 0;
      } else {
        const auto replicas = split_group(group, filter.roots, filter.link_grouping);
        // With roots, every file of each replica after the first k counts, in split_group's order.
        for (std::size_t r = k; r < replicas.size(); ++r) n += replicas[r].size();
      }
    } else {
      const std::uint64_t replicas = replica_count(group, filter);
      // Missing copies: with bound 2 and one replica, 1 file of the group's length is counted.
      n = replicas < filter.bound ? filter.bound - replicas : 0;
    }
    total.count += n;
    total.bytes += n * group.file_len;
  }
  return total;
}

std::uint64_t max_prefix_length(const std::vector<FileGroup>& groups, const DeviceList& devices) {
  return max_over_files(groups, devices, [](const Device& device) {
    // Only solid-state disks get the smaller value; every other device kind gets the larger one.
    return device.kind.type == DeviceKind::kSsd ? kSolidStatePrefix : kRotatingPrefix;
  });
}

std::uint64_t suffix_threshold(const std::vector<FileGroup>& groups, const DeviceList& devices) {
  return max_over_files(groups, devices, [](const Device& device) {
    return device.kind.type == DeviceKind::kSsd ? kSolidStateSuffixThreshold
                                                : kRotatingSuffixThreshold;
  });
}

void regroup(FileGroup& group, const std::vector<ScanPath>& roots) {
  // The sort is stable and by path, so each list built below keeps its files in path order.
  std::stable_sort(group.files.begin(), group.files.end(),
                   [](const FileRecord& a, const FileRecord& b) { return a.path < b.path; });
  if (roots.empty()) return;
  std::vector<std::vector<FileRecord>> lists(roots.size());
  std::map<FileId, std::vector<FileRecord>> by_id;
  for (FileRecord& file : group.files) {
    if (const std::optional<std::size_t> root = first_root_containing(roots, file.path)) {
      lists[*root].push_back(std::move(file));
    } else {
      // Files under no root are gathered by FileId whatever link grouping says, and the std::map
      // puts them after the root lists in ascending FileId.
      by_id[file.file_id].push_back(std::move(file));
    }
  }
  for (auto& [id, files] : by_id) lists.push_back(std::move(files));
  std::vector<FileRecord> ordered;
  ordered.reserve(group.files.size());
  for (auto& list : lists) {
    for (FileRecord& file : list) ordered.push_back(std::move(file));
  }
  group.files = std::move(ordered);
}

}  // namespace twinsift::scanner
