// A scanned group of identical files cut into one part per mount of a file system. A hard link
// reaches only within one file system, and only within one mount of it (the system refuses a link
// between a folder and its bind mount elsewhere): each part's copies can only be linked to a kept
// copy reached through the same mount, so answering the group whole would offer to free copies
// that no link can replace.
//
// One file (device and inode) can be reached through two mounts of its file system (a folder and
// its bind mount, both scanned); its paths then fall into two parts. A file is offered in one part
// only, so nothing is offered or counted twice.
#pragma once

#include <cstddef>
#include <vector>

#include "scanner/pipeline/group.h"

namespace twinsift::commands {

// One part of a scanned group, and which of its files is its kept copy.
struct FileSystemPart {
  scanner::FileGroup group;  // in the scanned group's order, with its length and hash
  std::size_t kept = 0;      // index in group.files
};

// The group's files by device and mount, the parts in the order of their first file in the
// group. A group whose files all lie on one mount is answered whole, as the scan left it, with the
// kept copy of kept_copy_index. Otherwise, part after part:
// - the kept copy is the first file of the part that an earlier part keeps (so both parts link to
//   one file whatever order they are linked in); else, where the part holds two distinct files
//   that no earlier part offers, the kept_copy_index among those; else the kept_copy_index;
// - a file that an earlier part keeps or offers is left out (but the kept copy itself);
// - the part stays only when two distinct files are left (hard links of one file are one): a part
//   of one file has nothing to link, and one whose copies are all an earlier part's frees nothing.
std::vector<FileSystemPart> file_system_parts(scanner::FileGroup group);

}  // namespace twinsift::commands
