// One hashing stage of a scan: the groups that can still split are hashed file by file on their
// devices' pools, and files are grouped again by (length, new hash). Groups the stage does not
// hash are handed on unchanged after the hashed ones.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "scanner/hashing/range_hasher.h"
#include "scanner/pipeline/device_workers.h"
#include "scanner/pipeline/group.h"
#include "scanner/pipeline/scan_observer.h"

namespace twinsift::scanner {

using GroupPredicate = std::function<bool(const FileGroup&)>;

struct HashStageRule {
  GroupPredicate hashes;  // which groups the stage hashes
  HashStep step;
  AccessKind access;
  GroupPredicate keeps;       // which of the new groups survive
  ReadAhead read_ahead = {};  // none: each file is read only when its turn comes
};

// (groups to hash, groups set aside), each in the input order.
std::pair<std::vector<FileGroup>, std::vector<FileGroup>> partition_groups(
    std::vector<FileGroup> groups, const GroupPredicate& hashes);

// One list of work items per device, in device order; each item carries its group's hash.
std::vector<std::vector<FileResult>> distribute_to_devices(std::vector<FileGroup> groups,
                                                           const DeviceList& devices);

// The stage's new groups in ascending (length, hash) order, those `keeps` accepts, then the
// groups set aside. A new group holds the answered files of one (length, new hash), device by
// device in submission order.
std::vector<FileGroup> regroup_hashed(DeviceHashes hashed, std::vector<FileGroup> set_aside,
                                      const GroupPredicate& keeps);

Result<std::vector<FileGroup>> run_hash_stage(std::vector<FileGroup> groups,
                                              const DeviceList& devices, const HashStageRule& rule);

// The per-file steps. `prefix_length` is P: a file no longer than P is hashed whole, a longer one
// on its first 4,096 bytes. The suffix step hashes the last `suffix_length` bytes and folds the
// group's prefix hash into the result. The contents step hashes the whole file. The prefix and
// suffix steps report progress once per file, the contents step once per block of bytes read;
// all three report their warnings to `observer`.
HashStep prefix_step(ScanObserver& observer, std::uint64_t prefix_length, const FileHasher& hasher);
HashStep suffix_step(ScanObserver& observer, std::uint64_t suffix_length, const FileHasher& hasher);
HashStep contents_step(const FileHasher& hasher, ScanObserver& observer);

// Reading ahead of the steps above: the same bytes each one reads (the contents step's whole
// file), asked for through the system's read-ahead hint.
ReadAhead prefix_read_ahead(std::uint64_t prefix_length);
ReadAhead suffix_read_ahead(std::uint64_t suffix_length);
ReadAhead contents_read_ahead();

}  // namespace twinsift::scanner
