// The body of the scan command: scans the given folders with the command's fixed settings and
// answers one record per group of identical files, largest files first.
#pragma once

#include <string>
#include <vector>

#include "commands/duplicate_group.h"
#include "platform/result.h"

namespace twinsift::commands {

// Fails only when the scan itself cannot start: "Failed to scan for duplicates: {}". Every
// folder text is checked before anything is scanned: an empty one, or one that is no path (a NUL
// in it), fails the whole call with "Failed to scan for duplicates: invalid folder {}: {}".
Result<std::vector<DuplicateGroup>> scan_duplicates(const std::vector<std::string>& dirs);

}  // namespace twinsift::commands
