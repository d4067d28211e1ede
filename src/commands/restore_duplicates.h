// The body of the restore command: every linked path of an earlier deletion run gets its own
// copy of the file again, made from a file whose content still has the group's hash (the kept
// copy when untouched, else the first untouched linked path, which then also restores the kept
// copy), with the source's owner, group, permission bits and access list, and the path's own
// modification time of before the deletion where the run's record has it (else the source's).
//
// A path listed as restored is a regular file that shares its data with no other path. A path
// that meanwhile holds a file of its own (not shared with any other path) is left as it is: the
// user put it there. A path still sharing its data with others gets a copy of its current
// content; a path that is not a regular file is left alone and reported. A roll-back never
// replaces anything, and backup names are in the journal (group_runner.h) before any move.
// Every failure becomes a FailedResult; the command itself never fails. Groups that share no
// file are restored in parallel; `files` must be safe to call from several threads.
//
// A group's hash is among `processed_groups` (the page then drops it from the history) only when
// every path that had to get its own copy has one now, restored or already a file of its own:
// each linked path, and the kept copy when it had to be restored. A group with any failure (no
// room for a copy, a drive away, a path in the way) stays, its failures in `errors`, so it can be
// tried again; nothing of it is lost meanwhile, as a path whose copy failed keeps its link.
//
// When no path holds the group's content any more (the shared data was edited in place), the old
// content cannot come back; then every path, kept copy first, gets its own copy of what it holds
// now, so they do not stay one file for ever. One reason-2 record for the group, first among its
// records, says so (its message starts with the old "Could not determine original/untouched
// file"); a path that could not be separated gets a reason-2 record of its own. The linked paths
// separated are listed in a RestoredGroup.
//
// Only paths a scan could have led to are touched: a path inside a system folder the scan never
// enters, as sent or where it leads, is refused (reason 5), and a path that is not there is made
// only when the back end's own record of deletions lists it (else reason 6). Either is refused
// before anything is written; a kept copy refused so fails its whole group, and a refused group
// or path keeps the group in the history. So are a path that leads through a symbolic link now
// (reason 7: the scan never follows one, so someone put it there since) and an immutable or
// append-only path (reason 8). A new copy gets its owner, group, mode, access list, attributes and
// time through its own descriptor before it has a name (FileOperations::copy_file): where they
// cannot be given (the running user is not root and the file is another's), the path stays as it
// was, linked, and its group stays in the history with the reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/backup_journal.h"
#include "commands/group_runner.h"
#include "commands/recorded_paths.h"
#include "commands/result_records.h"
#include "commands/system_folders.h"
#include "platform/file_operations.h"

namespace twinsift::commands {

// Reason codes of the FailedResult records this command writes; the numbers are stored.
enum class RestoreReason : std::uint64_t {
  kFromKeptCopyFailed = 1,
  kNoUntouchedFile = 2,  // no file holds the group's content; paths get their current one
  kFromLinkedPathFailed = 3,
  kKeptCopyNotRestored = 4,
  kInSystemFolder = 5,       // as sent or where it leads; a kept copy there fails its group
  kNotRecorded = 6,          // a missing path that no recorded deletion linked
  kThroughSymbolicLink = 7,  // the path leads through a symbolic link now
  kProtected = 8,            // the path's file is immutable or append-only
  kNotConfirmed = 9,         // the drive did not confirm the group's changes; it stays to retry
  kWaitingBackup = 10,       // an earlier run cut short keeps the path's file under a backup name
};

// The number a FailedResult record holds for `reason`.
constexpr std::uint64_t reason_code(RestoreReason reason) {
  return static_cast<std::uint64_t>(reason);
}

// `recorded`: the paths of the runs in the history, read when the call came (the only paths that
// may be made anew). `journal_folder`: as for the deletion command (dedupe.h).
RestoreResult restore_duplicates(
    const std::vector<DedupeFileGroup>& groups, const RecordedPaths& recorded,
    platform::FileOperations& files = platform::confined_file_operations(),
    const std::optional<std::string>& journal_folder = default_journal_folder(),
    const SystemFolders& system_folders = native_system_folders());

// Gives `target` its own copy of `source` (of itself when it holds another file that other paths
// share); the error of the first failure otherwise. `target` is moved aside only under the
// backup name `backups` planned for it, and only while it is the file planned. A copy of the
// source's data gets `modified_ns` (nanoseconds since 1970) as its modification time when given,
// else the source's; a copy of another file keeps that file's.
Result<void> restore_linked_file(const std::string& source, const std::string& target,
                                 platform::FileOperations& files, const GroupBackups& backups,
                                 std::optional<std::int64_t> modified_ns = std::nullopt);

}  // namespace twinsift::commands
