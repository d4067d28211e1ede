// The body of the restore command: every linked path of an earlier deletion run gets its own
// copy of the file again, made from a file whose content still has the group's hash (the kept
// copy when untouched, else the first untouched linked path, which then also restores the kept
// copy), with the source's owner, group, permission bits and access list.
//
// A path that meanwhile holds a file of its own (not the source's data) is left as it is: the
// user put it there. Every failure becomes a FailedResult; the command itself never fails.
// Groups are restored in parallel (they share no file); `files` must be safe to call from
// several threads.
#pragma once

#include <string>
#include <vector>

#include "commands/result_records.h"
#include "platform/file_operations.h"

namespace twinsift::commands {

enum RestoreReason : std::uint64_t {
  kFromKeptCopyFailed = 1,
  kNoUntouchedFile = 2,
  kFromLinkedPathFailed = 3,
  kKeptCopyNotRestored = 4,
};

RestoreResult restore_duplicates(
    const std::vector<DedupeFileGroup>& groups,
    platform::FileOperations& files = platform::native_file_operations());

// Gives `target` its own copy of `source`; the message of the first failure otherwise.
std::optional<std::string> restore_linked_file(const std::string& source, const std::string& target,
                                               platform::FileOperations& files);

}  // namespace twinsift::commands
