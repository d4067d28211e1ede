// Grouping files into candidate duplicate groups, and the replication rule that says which
// groups are worth reporting.
//
// A group holds files equal so far: same length, and the same hash in every stage they went
// through. A replica is a set of a group's files that counts as one copy of the content: by
// default the hard links of one file; with isolation roots, everything under one root.
#pragma once

#include <tbb/enumerable_thread_specific.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "scanner/hashing/hasher.h"
#include "scanner/paths/path.h"
#include "scanner/pipeline/device.h"
#include "scanner/pipeline/scan_observer.h"
#include "scanner/selection/path_selector.h"

namespace twinsift::scanner {

struct FileGroup {
  std::vector<FileRecord> files;
  std::uint64_t file_len = 0;
  FileHash hash;  // 0 until the group is first hashed
};

enum class ReplicationMode : std::uint8_t { kUnder = 0, kOver = 1 };

struct ReplicationFilter {
  ReplicationMode mode = ReplicationMode::kOver;
  std::uint64_t bound = 1;
  std::vector<ScanPath> roots;  // isolation roots, in the order of the scan's paths
  bool link_grouping = true;    // hard links of one file are one replica
};

// One list per collecting thread; each thread appends only to its own.
using PerThreadFiles = tbb::enumerable_thread_specific<std::vector<FileRecord>>;

// The walker's per-file callback: keeps the file when the selector takes it, its identity can be
// read and its length lies within [min_size, max_size]. Failures to read the identity are warned
// about through `observer`.
void collect_file(const PathSelector& selector, const DeviceList& devices, ScanObserver& observer,
                  std::uint64_t min_size, std::uint64_t max_size, PerThreadFiles& lists,
                  ScanPath path);
// The same with the file's status (links followed) as the walk read it, or the failure to read it.
void collect_file(const PathSelector& selector, const DeviceList& devices, ScanObserver& observer,
                  std::uint64_t min_size, std::uint64_t max_size, PerThreadFiles& lists,
                  ScanPath path, const Result<platform::FileStatus>& status);

// Groups made on many threads at once, a share of runs each, so that their memory is taken and
// first touched in parallel: `make_group(r)` answers the group of run r (0 <= r < runs), or
// nothing to leave it out. Join the shares with join_group_shares, in run order.
using GroupShares = std::vector<std::vector<FileGroup>>;
GroupShares make_group_shares(
    std::size_t runs, const std::function<std::optional<FileGroup>(std::size_t)>& make_group);
std::vector<FileGroup> join_group_shares(GroupShares shares);

// Groups of equal length, ascending by length, kept by the stage filter; the lists are emptied.
// Reports progress once per file.
std::vector<FileGroup> group_by_size(PerThreadFiles& lists, ScanObserver& observer,
                                     const ReplicationFilter& filter);

// Drops a path met a second time in a group (the first stays), then applies the stage filter.
std::vector<FileGroup> remove_repeated_paths(std::vector<FileGroup> groups,
                                             const ReplicationFilter& filter);

// The replicas of a group: one per isolation root holding files, then one per FileId (with
// link grouping) or per file; empty ones left out.
std::vector<std::vector<const FileRecord*>> split_group(const FileGroup& group,
                                                        const std::vector<ScanPath>& roots,
                                                        bool link_grouping);

bool stage_filter(const ReplicationFilter& filter, const FileGroup& group);
bool final_filter(const ReplicationFilter& filter, const FileGroup& group);

struct GroupCount {
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
};
// Redundant files (under the Over rule) or missing copies (under Under), and their bytes.
GroupCount count_groups(const std::vector<FileGroup>& groups, const ReplicationFilter& filter);

// The largest per-device prefix length (P) and suffix threshold (T) over every file; the default
// device's when there is no file.
std::uint64_t max_prefix_length(const std::vector<FileGroup>& groups, const DeviceList& devices);
std::uint64_t suffix_threshold(const std::vector<FileGroup>& groups, const DeviceList& devices);

// Paths in ascending order; with isolation roots, the files under each root together, in root
// order, then the rest by FileId.
void regroup(FileGroup& group, const std::vector<ScanPath>& roots);

}  // namespace twinsift::scanner
