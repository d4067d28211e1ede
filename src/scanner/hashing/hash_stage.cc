/*
 * Runs one hashing stage. The groups the rule picks are split off, and their files are spread into
 * per-device work lists that carry the group's hash. Those files are hashed on their devices, then
 * the answered files are regrouped by (length, new hash), with the set-aside groups appended after
 * them. The per-file steps build HashRanges for the range hasher. The read-ahead builders describe
 * the same byte spans, so the system can be asked to load them before the steps read them. The
 * suffix step folds the group's hash, handed to it with each file, into its own result.
 */
#include "scanner/hashing/hash_stage.h"

#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace twinsift::scanner {
namespace {

// Bytes hashed from the start of a file longer than P. Shorter files are hashed with length P and
// simply end at their end.
constexpr std::uint64_t kLongFilePrefix = 4'096;

// Combines the two hashes word by word with XOR; for example, high words 0xF0 and 0x0F give 0xFF.
// Every file of one group gets the same group hash, so within a group the fold keeps equal suffix
// hashes equal and different ones different.
FileHash fold(const FileHash& a, const FileHash& b) {
  return FileHash{a.high ^ b.high, a.low ^ b.low};
}

// A file no longer than P is read to its end, so its prefix hash is its content hash.
std::uint64_t prefix_read_length(const FileRecord& file, std::uint64_t prefix_length) {
  // Example with P = 65,536: a 1,000-byte file asks for 65,536 bytes and the read stops at byte
  // 1,000, while a 100,000-byte file asks for 4,096.
  return file.len <= prefix_length ? prefix_length : kLongFilePrefix;
}

std::uint64_t suffix_offset(const FileRecord& file, std::uint64_t suffix_length) {
  // Clamped to 0 for files no longer than the suffix, so such a file is read from its start. With
  // a suffix of 8,192, a 3,000-byte file starts at 0 and a 10,000-byte one at 1,808.
  return file.len > suffix_length ? file.len - suffix_length : 0;
}

// Answers read_range_ahead's result: true when the span was already in memory, false after only a
// hint was given or when the file could not be opened.
bool warm_span(const FileRecord& file, FileSpan span) {
  return read_range_ahead(file.path, span.offset, span.length);
}

}  // namespace

// Each group is moved, so both lists keep the input order and the input vector is left holding
// moved-from groups.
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
  // Counted first so that each device's list is reserved once, at its final size.
  std::vector<std::size_t> counts(devices.devices.size(), 0);
  for (const FileGroup& group : groups) {
    for (const FileRecord& file : group.files) ++counts[location_device_index(file.location)];
  }
  std::vector<std::vector<FileResult>> work(devices.devices.size());
  for (std::size_t device = 0; device < work.size(); ++device) work[device].reserve(counts[device]);
  for (FileGroup& group : groups) {
    for (FileRecord& file : group.files) {
      const std::uint64_t device = location_device_index(file.location);
      // Each item takes its group's hash along, because the groups themselves are not kept.
      work[device].push_back(FileResult{std::move(file), group.hash});
    }
    // Given back at once, so that the records are not held twice while the rest is moved.
    std::vector<FileRecord>().swap(group.files);
  }
  return work;
}

std::vector<FileGroup> regroup_hashed(DeviceHashes hashed, std::vector<FileGroup> set_aside,
                                      const GroupPredicate& keeps) {
  // Answered items by position (device, index), then ordered by (length, new hash); equal keys
  // keep their positions' order.
  struct Position {
    std::uint32_t device;
    std::uint32_t index;
  };
  // Only positions are sorted, so the FileResults stay where they are until they are moved into
  // their new groups.
  std::vector<Position> order;
  for (std::size_t d = 0; d < hashed.work.size(); ++d) {
    for (std::size_t i = 0; i < hashed.work[d].size(); ++i) {
      if (hashed.answered[d][i]) {
        order.push_back(Position{static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(i)});
      }
    }
  }
  const auto item = [&hashed](const Position& at) -> FileResult& {
    return hashed.work[at.device][at.index];
  };
  // parallel_sort is not stable, so the position tie-break is what keeps items with equal (length,
  // hash) in device-then-submission order.
  tbb::parallel_sort(order.begin(), order.end(), [&item](const Position& a, const Position& b) {
    const FileResult& x = item(a);
    const FileResult& y = item(b);
    if (x.record.len != y.record.len) return x.record.len < y.record.len;
    if (x.hash != y.hash) return x.hash < y.hash;
    return a.device != b.device ? a.device < b.device : a.index < b.index;
  });

  // Where each (length, hash) begins in `order`, and the end.
  std::vector<std::size_t> starts;
  // Example: sorted keys (10,A) (10,A) (10,B) (20,A) give starts 0, 2 and 3, then the end 4. Group
  // k covers the range [starts[k], starts[k+1]).
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i == 0 || item(order[i]).record.len != item(order[i - 1]).record.len ||
        item(order[i]).hash != item(order[i - 1]).hash) {
      starts.push_back(i);
    }
  }
  // The end sentinel makes the group count starts.size() - 1, which is 0 when nothing was
  // answered.
  starts.push_back(order.size());

  // Each group k is built from its own slice of `order` only. A group that `keeps` rejects is
  // returned as an empty optional.
  std::vector<FileGroup> groups =
      join_group_shares(make_group_shares(starts.size() - 1, [&](std::size_t k) {
        const FileResult& first = item(order[starts[k]]);
        std::optional<FileGroup> group(FileGroup{{}, first.record.len, first.hash});
        group->files.reserve(starts[k + 1] - starts[k]);
        for (std::size_t i = starts[k]; i < starts[k + 1]; ++i) {
          group->files.push_back(std::move(item(order[i]).record));
        }
        if (!keeps(*group)) group.reset();
        return group;
      }));
  // Set-aside groups passed the same rule at an earlier stage and have not changed since.
  for (FileGroup& group : set_aside) groups.push_back(std::move(group));
  return groups;
}

Result<std::vector<FileGroup>> run_hash_stage(std::vector<FileGroup> groups,
                                              const DeviceList& devices,
                                              const HashStageRule& rule) {
  // The groups are moved through all four steps. On a hashing error the error is returned and the
  // groups are not given back.
  auto [hashed, set_aside] = partition_groups(std::move(groups), rule.hashes);
  DeviceHashes hashes{distribute_to_devices(std::move(hashed), devices), {}};
  Result<void> ran = hash_on_devices(hashes, devices, rule.step, rule.access, rule.read_ahead);
  if (!ran) return ran.error();
  return regroup_hashed(std::move(hashes), std::move(set_aside), rule.keeps);
}

HashStep prefix_step(ScanObserver& observer, std::uint64_t prefix_length,
                     const FileHasher& hasher) {
  // Progress counts one per file before hashing, whether or not the hash succeeds. A failure gives
  // nothing back, after a warning.
  return [&observer, prefix_length, &hasher](const FileRecord& file, FileHash) {
    observer.progress(1);
    return hash_range_cached(
        hasher, HashRange{file.path, 0, prefix_read_length(file, prefix_length), file.len},
        observer);
  };
}

HashStep suffix_step(ScanObserver& observer, std::uint64_t suffix_length,
                     const FileHasher& hasher) {
  return [&observer, suffix_length, &hasher](const FileRecord& file,
                                             FileHash group_hash) -> std::optional<FileHash> {
    observer.progress(1);
    const std::uint64_t offset = suffix_offset(file, suffix_length);
    const std::optional<FileHash> suffix =
        hash_range_cached(hasher, HashRange{file.path, offset, suffix_length, file.len}, observer);
    if (!suffix) return std::nullopt;
    return fold(*suffix, group_hash);
  };
}

HashStep contents_step(const FileHasher& hasher, ScanObserver& observer) {
  return [&hasher, &observer](const FileRecord& file, FileHash) {
    // No per-file progress here: hash_contents_cached counts the bytes read instead.
    return hash_contents_cached(hasher, HashRange{file.path, 0, file.len, file.len}, observer);
  };
}

// Spans stop at the length the walk saw: the hint never asks for more than the file held then.
ReadAhead prefix_read_ahead(std::uint64_t prefix_length) {
  return {[prefix_length](const FileRecord& file) {
            // The min limits a short file's span to its length: with P = 65,536, a 1,000-byte file
            // asks for 1,000 bytes.
            return FileSpan{0, std::min(file.len, prefix_read_length(file, prefix_length))};
          },
          warm_span};
}

ReadAhead suffix_read_ahead(std::uint64_t suffix_length) {
  return {[suffix_length](const FileRecord& file) {
            const std::uint64_t offset = suffix_offset(file, suffix_length);
            // The offset never exceeds file.len, so this length cannot wrap.
            return FileSpan{offset, file.len - offset};
          },
          warm_span};
}

ReadAhead contents_read_ahead() {
  return {[](const FileRecord& file) { return FileSpan{0, file.len}; }, warm_span};
}

}  // namespace twinsift::scanner
