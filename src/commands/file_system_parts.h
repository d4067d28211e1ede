// A scanned group of identical files cut into one part per file system. A hard link reaches only
// within one file system, so each drive's copies can only be linked to a kept copy on that drive:
// answering the group whole would offer to free copies that no link can replace.
#pragma once

#include <vector>

#include "scanner/pipeline/group.h"

namespace twinsift::commands {

// The group's files by device, each part in the group's order and keeping its length and hash;
// the parts in the order of their first file in the group. A part is kept only when it holds at
// least two distinct files (hard links of one file are one, as the scan counts them): a part of
// one file has nothing to link. A group on one device is answered whole, as the scan left it.
std::vector<scanner::FileGroup> file_system_parts(scanner::FileGroup group);

}  // namespace twinsift::commands
