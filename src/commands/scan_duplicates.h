// The body of the scan command: scans the given folders with the command's fixed settings and
// answers one record per group of identical files and mount of a file system (a link reaches only
// within one), largest files first; a group's parts stay together, in the order of their first
// paths (file_system_parts.h).
#pragma once

#include <string>
#include <vector>

#include "commands/duplicate_group.h"
#include "platform/result.h"
#include "scanner/pipeline/group.h"

namespace twinsift::commands {

// Fails only when the scan itself cannot start: "Failed to scan for duplicates: {}". Every
// folder text is checked before anything is scanned: an empty one, or one that is no path (a NUL
// in it), fails the whole call with "Failed to scan for duplicates: invalid folder {}: {}".
// The records of the scan's groups, in their order: one per group and mount, each part's records
// right after one another.
std::vector<DuplicateGroup> duplicate_records(std::vector<scanner::FileGroup> groups);

// What the scan could not read is kept for scan_gaps (commands/scan_gaps.h) once it has finished.
Result<std::vector<DuplicateGroup>> scan_duplicates(const std::vector<std::string>& dirs);

}  // namespace twinsift::commands
