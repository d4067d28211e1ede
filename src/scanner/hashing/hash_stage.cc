#include "scanner/hashing/hash_stage.h"

namespace twinsift::scanner {
namespace {

constexpr std::uint64_t kLongFilePrefix = 4'096;

FileHash fold(const FileHash& a, const FileHash& b) {
  return FileHash{a.high ^ b.high, a.low ^ b.low};
}

}  // namespace

std::pair<std::vector<FileGroup>, std::vector<FileGroup>> partition_groups(
    std::vector<FileGroup> groups, const GroupPredicate& hashes) {
  std::vector<FileGroup> hashed;
  std::vector<FileGroup> set_aside;
  for (FileGroup& group : groups) {
    (hashes(group) ? hashed : set_aside).push_back(std::move(group));
  }
  return {std::move(hashed), std::move(set_aside)};
}

std::vector<std::vector<FileResult>> distribute_to_devices(std::vector<FileGroup> groups,
                                                           const DeviceList& devices) {
  std::vector<std::vector<FileResult>> work(devices.devices.size());
  for (FileGroup& group : groups) {
    for (FileRecord& file : group.files) {
      const std::uint64_t device = location_device_index(file.location);
      work[device].push_back(FileResult{std::move(file), group.hash});
    }
  }
  return work;
}

std::vector<FileGroup> regroup_results(StageResults results, std::vector<FileGroup> set_aside,
                                       const GroupPredicate& keeps) {
  std::vector<FileGroup> groups;
  groups.reserve(results.size() + set_aside.size());
  for (auto& [key, files] : results) {
    FileGroup group{std::move(files), key.first, key.second};
    if (keeps(group)) groups.push_back(std::move(group));
  }
  // Set-aside groups passed the same rule at an earlier stage and have not changed since.
  for (FileGroup& group : set_aside) groups.push_back(std::move(group));
  return groups;
}

Result<std::vector<FileGroup>> run_hash_stage(std::vector<FileGroup> groups,
                                              const DeviceList& devices,
                                              const HashStageRule& rule) {
  auto [hashed, set_aside] = partition_groups(std::move(groups), rule.hashes);
  StageResults results;
  Result<void> ran = spawn_device_workers(distribute_to_devices(std::move(hashed), devices),
                                          devices, rule.step, results, rule.access);
  if (!ran) return ran.error();
  return regroup_results(std::move(results), std::move(set_aside), rule.keeps);
}

HashStep prefix_step(ScanObserver& observer, std::uint64_t prefix_length,
                     const FileHasher& hasher) {
  return [&observer, prefix_length, &hasher](const FileRecord& file, FileHash) {
    observer.progress(1);
    // A file no longer than P is read to its end, so its prefix hash is its content hash.
    const std::uint64_t length = file.len <= prefix_length ? prefix_length : kLongFilePrefix;
    return hash_range_cached(hasher, HashRange{file.path, 0, length, file.len}, observer);
  };
}

HashStep suffix_step(ScanObserver& observer, std::uint64_t suffix_length,
                     const FileHasher& hasher) {
  return [&observer, suffix_length, &hasher](const FileRecord& file,
                                             FileHash group_hash) -> std::optional<FileHash> {
    observer.progress(1);
    const std::uint64_t offset = file.len > suffix_length ? file.len - suffix_length : 0;
    const std::optional<FileHash> suffix =
        hash_range_cached(hasher, HashRange{file.path, offset, suffix_length, file.len}, observer);
    if (!suffix) return std::nullopt;
    return fold(*suffix, group_hash);
  };
}

HashStep contents_step(const FileHasher& hasher, ScanObserver& observer) {
  return [&hasher, &observer](const FileRecord& file, FileHash) {
    return hash_contents_cached(hasher, HashRange{file.path, 0, file.len, file.len}, observer);
  };
}

}  // namespace twinsift::scanner
