// A failed replacement remembered by what it depends on. The page keeps a group out of later
// scans only while the same failure would recur; that holds exactly as long as the files the
// failure depends on stay as they are. Its state is a text that changes whenever any of them
// changes:
//
//   "fs1:" <scope> ":" <32 lower-case hex digits>
//
// "fs1" names this form (a later one gets another tag and is never taken for this one). The scope
// is "f" for a failure of the two files (the copy's and the kept copy's device, inode, length,
// modification and change times, permission bits, owner and group; the change time moves with
// chmod, chown, chattr, setfacl, setxattr and every write), "d" for one that also depends on
// the copy's folder (its device, inode, permission bits, owner, group and change time), as when
// the folder refused the move aside, and "m" for one that also depends on whether the two paths
// reach their files through one mount (a link between two mounts, even of one file system, is
// refused: the failure passes once the bind mount that parted them is gone). The digits are the
// MetroHash128 of both paths as sent and those figures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dedupe.h"
#include "platform/file_operations.h"
#include "platform/result.h"

namespace twinsift::commands {

// What a failure depends on.
enum class FailureScope : std::uint8_t {
  kFiles,           // the copy and the kept copy
  kFilesAndFolder,  // and the folder the copy is moved aside in
  kFilesAndMounts,  // and whether both paths lie on one mount
};

// What a failure of `reason` depends on when it recurs for as long as its files stay as they
// are; nothing when it can pass on its own (a file changed during the check, a missing file, no
// space, a file in use, an I/O error, a failed recovery, anything about the kept copy alone).
// `cause` is the system's error behind the failure, where there is one.
std::optional<FailureScope> recurring_scope(DedupeReason reason, const Error* cause);

// The state of the kept copy `original` and the copy `path` (both as sent) for a failure of
// `scope`; nothing when a file cannot be looked at.
std::optional<std::string> failure_state(FailureScope scope, std::string_view original,
                                         std::string_view path, platform::FileOperations& files);

// Whether the files are still in `state`, a text failure_state gave for the same two paths.
// False when anything changed, a file is gone or cannot be looked at, or `state` is not a text
// of this form.
bool failure_standing(std::string_view state, std::string_view original, std::string_view path,
                      platform::FileOperations& files);

}  // namespace twinsift::commands
