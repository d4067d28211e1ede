// The name under which a file waits while it is being replaced or restored: in its own folder,
// its name with the last extension replaced by ".tmp-dedupe" (photo.jpg becomes
// photo..tmp-dedupe, .profile becomes .profile..tmp-dedupe). Deletion and restore must agree on
// it, so that a backup left behind by either is recognised by both.
//
// Every backup name ends in "..tmp-dedupe" and fits a folder entry (kMaxBackupNameBytes). A
// name whose standard form would be longer keeps the longest start of its stem that fits, cut
// at a character boundary, followed by "~" and 8 hex digits of a hash of the whole file name,
// so that two long names sharing their start still get different backups.
//
// Within one command call no two files may wait under one name (photo.jpg and photo.jpeg share
// photo..tmp-dedupe): BackupNames hands out the standard name first and, when a file of the same
// call already has it, the alternatives photo~1..tmp-dedupe, photo~2..tmp-dedupe, ... (shortened
// the same way when needed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "scanner/paths/path.h"

namespace twinsift::commands {

// The longest file name, in bytes, that every file system the program works on accepts.
inline constexpr std::size_t kMaxBackupNameBytes = 255;

// The standard backup name of `path` (`alternative` 0) or its alternative number `alternative`.
std::string backup_name(std::string_view path, scanner::PathStyle style = scanner::kNativePathStyle,
                        std::uint32_t alternative = 0);

// Whether the last component of `path` has the form of a backup name (ends in "..tmp-dedupe"):
// such a file may be another run's, waiting to be put back, and is never offered or acted on.
bool is_backup_name(std::string_view path);

// The backup names given out in one command call; not safe for concurrent use.
class BackupNames {
 public:
  // A backup name for `path` that this value has not given out before.
  std::string take(std::string_view path);

 private:
  std::unordered_set<std::string> given_;
};

}  // namespace twinsift::commands
