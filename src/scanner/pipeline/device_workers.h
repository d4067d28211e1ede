// The per-device half of a hashing stage: every device with files gets a thread of its own that
// puts its files in order and starts feeding one job per file into the device's pool for the
// stage's access kind, at most 8 unfinished jobs per pool thread, so the submission order (on-disk
// order for anything but a solid-state disk) is the order the pool works through and no disk
// waits for another. After the first 8 per pool thread, each job that ends submits the next file
// itself, so the pool never waits for a feeding thread to be woken.
//
// With a read-ahead, the device's thread and a few more then go through the same order a bounded
// distance ahead of the pool, asking for the bytes each job will read before it reads them: a disk
// that answers slowly but many reads at once is kept busy however few threads the pool has.
//
// Each job writes its file's hash into a slot of its own; the calling thread sleeps until every
// job has ended (one wake-up per stage, not one per file) and then files the results by
// (length, hash).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "scanner/hashing/hasher.h"
#include "scanner/pipeline/device.h"

namespace twinsift::scanner {

// A work item carries the current hash of the file's group; a result, the hash the step made.
struct FileResult {
  FileRecord record;
  FileHash hash;
};

// The stage's per-file step: the new hash of a file, or nothing to drop it from the scan (it
// could not be read). Called from many pool threads at once, so it must be safe to share.
using HashStep = std::function<std::optional<FileHash>(const FileRecord&, FileHash)>;

// A range of a file's bytes.
struct FileSpan {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// What a stage reads ahead of its step: `span` tells the bytes the step reads first, `warm` asks
// for them and answers whether they were in memory already (nothing needed asking). Without a
// span nothing is read ahead. `warm` runs on a few threads per device, in the pool's order; it is
// a hint, so whatever it does, the step's answers stay the same.
struct ReadAhead {
  std::function<FileSpan(const FileRecord&)> span;
  std::function<bool(const FileRecord&, FileSpan)> warm;
};

// The files read ahead of the next file handed to a pool, and the bytes their spans may hold
// together (a single larger span is still read ahead, alone).
inline constexpr std::size_t kReadAheadFiles = 128;
inline constexpr std::uint64_t kReadAheadBytes = 64ULL << 20;

// Ordered by length, then by hash as a 128-bit unsigned number.
using StageKey = std::pair<std::uint64_t, FileHash>;
using StageResults = std::map<StageKey, std::vector<FileRecord>>;

// Device d's work items, `work[d]`, and after hashing, whether the step answered for each:
// `answered[d][i]` is 1 when it did, and `work[d][i].hash` is then the hash it made.
struct DeviceHashes {
  std::vector<std::vector<FileResult>> work;
  std::vector<std::vector<std::uint8_t>> answered;
};

// Hashes every work item on its device's pool, in place. Lists beyond the last device are left
// alone; devices without items get no thread and their pools are not built. The items of a
// device that is not a solid-state disk are first sorted by location. Returns once every job has
// ended. Fails when a device thread or a device's pool cannot be started; the items of that
// device are then left unanswered. `read_ahead` is used on every device but for whole-file
// reading on a rotating disk, where the one reader at a time keeps the head on one file.
Result<void> hash_on_devices(DeviceHashes& hashes, const DeviceList& devices, const HashStep& step,
                             AccessKind access, const ReadAhead& read_ahead = {});

// hash_on_devices, then each file the step answered for added to `results` under (its length,
// its new hash), device by device in submission order.
Result<void> spawn_device_workers(std::vector<std::vector<FileResult>> work,
                                  const DeviceList& devices, HashStep step, StageResults& results,
                                  AccessKind access, const ReadAhead& read_ahead = {});

}  // namespace twinsift::scanner
