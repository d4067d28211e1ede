// The body of the deletion command: in every group, each other copy of the kept copy is checked
// and replaced by a hard link to the kept copy, freeing the copy's space.
//
// A copy is replaced only when it still is what the scan saw: it exists, has the kept copy's
// owner and size, is writable, and holds exactly the kept copy's bytes. It is moved to its backup
// name, the link takes its place, and only then is the backup deleted; a failed link moves the
// backup back. So at every moment a copy's data is at its path or at its backup name. Every
// failure becomes a FailedResult with a reason code; the command itself never fails. Groups are
// worked on in parallel (they share no file); `files` must be safe to call from several threads.
#pragma once

#include <vector>

#include "commands/duplicate_group.h"
#include "commands/result_records.h"
#include "platform/file_operations.h"

namespace twinsift::commands {

// Reason codes of the FailedResult records this command writes.
enum DedupeReason : std::uint64_t {
  kKeptCopyUnresolved = 0,
  kKeptCopyMissing = 1,
  kKeptCopyMetadata = 2,
  kCopyUnresolved = 3,
  kCopyMissing = 4,
  kKeptCopyOwnerUnknown = 5,
  kCopyOwnerUnknown = 6,
  kOwnersDiffer = 7,
  kCopyMetadata = 8,
  kCopyReadOnly = 9,
  kSizesDiffer = 10,
  kBackupRefused = 11,
  kLinkFailed = 12,
  kRecoveryFailed = 13,
  kBackupNotDeleted = 14,
  kContentsDiffer = 15,
  kContentsNotCompared = 16,
};

DedupeResult dedupe(const std::vector<DuplicateGroup>& groups,
                    platform::FileOperations& files = platform::native_file_operations());

}  // namespace twinsift::commands
