// The body of the deletion command: in every group, each other copy of the kept copy is checked
// and replaced by a hard link to the kept copy, freeing the copy's space.
//
// A copy is replaced only when it still is what the scan saw: it exists, has the kept copy's
// owner, group, permission bits, access list, extended attributes of the user namespace and size,
// is writable, and holds exactly the kept copy's bytes. Both files' identity and change stamps are
// taken before the comparison and checked again after it, after the copy is moved to its backup
// name, and right before the backup is deleted: a file changed meanwhile is never replaced, and the
// copy goes back to its path. A copy another program has open is not replaced either (its later
// writes would go to the old file, lost): from before the copy is moved aside until its backup is
// deleted, this call holds a write lease on it, which the system grants only while no other program
// has the file open and breaks when one opens it; a lease refused or broken fails the copy as in
// use (a broken one after its link is undone), and a copy whose lease cannot be taken at all (a
// file system without leases, a file this user does not own) is not replaced unchecked. A copy on
// another file system or mount than the kept copy, where no link can reach, is failed before
// anything is moved (groups from an older scan may mix drives). So at every moment a copy's data is
// at its path or at its backup name; a roll-back never replaces anything, and the backup names are
// in the journal (group_runner.h) before any move. Every failure becomes a FailedResult with a
// reason code, and one line in the log; the command itself never fails. A failure that recurs
// for as long as its files stay as they are (owners or permissions that differ, a read-only copy,
// a copy on another drive, a folder or a system that refuses the move or the link for good, a
// copy that cannot be leased at all) carries their state, taken when its group is done
// (failure_state.h). A run that linked anything answers the id of its journal, which stays as the
// run's record until the page reports it stored (pending_runs.h), and has its kept copies and
// linked paths in the record of linked paths beside the journal folder (linked_paths_record.h)
// before it answers: the only paths a restore may make anew.
//
// Another user who may write to a folder of a shared one must not steer the work to a file of
// their choosing: every path is used only as it leads to its file without a symbolic link (the
// scan never follows one, so a link on the path is new), and, unless the program runs as root,
// only groups whose kept copy belongs to the running user are linked (their copies must have its
// owner). Immutable and append-only files are refused by name before anything is moved.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/backup_journal.h"
#include "commands/duplicate_group.h"
#include "commands/result_records.h"
#include "commands/system_folders.h"
#include "platform/file_operations.h"

namespace twinsift::commands {

// Reason codes of the FailedResult records this command writes; the numbers are stored.
enum class DedupeReason : std::uint64_t {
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
  kPermissionsDiffer = 17,
  kInUse = 18,
  kInUseUnchecked = 19,
  kOtherFileSystem = 20,
  kAttributesDiffer = 21,
  kInSystemFolder = 22,               // a copy inside a folder the scan never enters
  kKeptCopyInSystemFolder = 23,       // the kept copy there: the group ends
  kThroughSymbolicLink = 24,          // a copy's path leads through a symbolic link now
  kKeptCopyThroughSymbolicLink = 25,  // the kept copy's: the group ends
  kKeptCopyNotYours = 26,             // the kept copy belongs to another user than the running one
  kProtected = 27,                    // the copy is immutable or append-only
  kKeptCopyProtected = 28,  // the kept copy is: nothing can be linked to it, the group ends
  kNotConfirmed = 29,       // linked, but the drive did not confirm the change (an I/O error)
  kWaitingBackup = 30,      // an earlier run cut short keeps the file under a backup name
};

// The number a FailedResult record holds for `reason`.
constexpr std::uint64_t reason_code(DedupeReason reason) {
  return static_cast<std::uint64_t>(reason);
}

// `journal_folder`: where this call keeps its journal and settles those of killed runs; without
// one, nothing is moved aside. A path inside `system_folders`, as sent or where it leads, is
// refused before anything is done with it; a kept copy there ends its group.
DedupeResult dedupe(const std::vector<DuplicateGroup>& groups,
                    platform::FileOperations& files = platform::confined_file_operations(),
                    const std::optional<std::string>& journal_folder = default_journal_folder(),
                    const SystemFolders& system_folders = native_system_folders());

}  // namespace twinsift::commands
