// The per-device half of a hashing stage: every device with files gets a thread of its own that
// feeds one job per file into the device's pool for the stage's access kind, at most 8 unfinished
// jobs per pool thread, so the submission order (on-disk order for anything but a solid-state
// disk) is the order the pool works through and no disk waits for another.
//
// Results come back over one channel to the calling thread, which files them by (length, hash).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "scanner/pipeline/device.h"
#include "scanner/hashing/hasher.h"

namespace twinsift::scanner {

// A work item carries the current hash of the file's group; a result, the hash the step made.
struct FileResult {
  FileRecord record;
  FileHash hash;
};

// The stage's per-file step: the new hash of a file, or nothing to drop it from the scan (it
// could not be read). Called from many pool threads at once, so it must be safe to share.
using HashStep = std::function<std::optional<FileHash>(const FileRecord&, FileHash)>;

// Ordered by length, then by hash as a 128-bit unsigned number.
using StageKey = std::pair<std::uint64_t, FileHash>;
using StageResults = std::map<StageKey, std::vector<FileRecord>>;

// Hashes every work item on its device's pool and adds each file the step answers for to
// `results`, under (its length, its new hash). `work[i]` holds the items of device i; devices
// without items get no thread and their pools are not built. Returns once every result is in.
// Fails when a device thread or a device's pool cannot be started; the files of that device are
// then missing from `results`.
Result<void> spawn_device_workers(std::vector<std::vector<FileResult>> work,
                                  const DeviceList& devices, HashStep step, StageResults& results,
                                  AccessKind access);

}  // namespace twinsift::scanner
