/*
 * Holds one file system's inodes in memory and changes them only through records. `apply` sends
 * each record kind to a helper, and the helpers check everything before they change anything, so a
 * refused record leaves the state as it was. `as_records` walks the tree from the root and emits
 * records that rebuild the same state from a fresh one. `load_state` replays such records and
 * `save_state` writes them out, so the two together round-trip a state through a file.
 */
#include "fs_state.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <set>

namespace powercut {
namespace {

using twinsift::Error;
using twinsift::Result;

// Values of renameat2 and setxattr, spelled out so this file needs no Linux-only header.
constexpr std::uint32_t kRenameNoReplace = 1;
// Flag bits of setxattr: create-only refuses an existing attribute, replace-only refuses a missing
// one.
constexpr std::uint32_t kXattrCreate = 1;
constexpr std::uint32_t kXattrReplace = 2;
// Longest name or attribute name taken, in bytes; longer names answer ENAMETOOLONG or ERANGE.
constexpr std::size_t kNameMax = 255;

Error failed(int code, std::string message) { return Error{code, std::move(message)}; }

// A name is one path component: "a/b", ".", ".." and "" answer EINVAL, and a 256-byte name answers
// ENAMETOOLONG.
Result<void> check_name(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return failed(EINVAL, "not a name: " + name);
  }
  if (name.size() > kNameMax) return failed(ENAMETOOLONG, "a name too long");
  return {};
}

// Adding or removing an entry changes a folder's mtime and ctime but leaves its atime alone.
void touch_folder(Inode& folder, const Instant& now) {
  folder.mtime = now;
  folder.ctime = now;
}

}  // namespace

bool Inode::is_folder() const { return S_ISDIR(mode); }

// The root is its own parent, so ".." of the root resolves and the walk in `is_inside` ends there.
// It starts with nlink 2, and `next_ino_` starts at 2, so inode 1 is never handed out again.
FsState::FsState() {
  Inode root;
  root.ino = kRootIno;
  root.mode = S_IFDIR | 0755;
  root.nlink = 2;
  root.parent = kRootIno;
  inodes_.emplace(kRootIno, std::move(root));
}

const Inode* FsState::find(std::uint64_t ino) const {
  const auto found = inodes_.find(ino);
  return found == inodes_.end() ? nullptr : &found->second;
}

Inode* FsState::find_mutable(std::uint64_t ino) {
  const auto found = inodes_.find(ino);
  return found == inodes_.end() ? nullptr : &found->second;
}

// Null both when `parent` is unknown and when it has no entry `name`.
const Inode* FsState::lookup(std::uint64_t parent, const std::string& name) const {
  const Inode* folder = find(parent);
  if (folder == nullptr) return nullptr;
  const auto entry = folder->entries.find(name);
  return entry == folder->entries.end() ? nullptr : find(entry->second);
}

// Counts file contents and symbolic link targets, including inodes that have lost all their names
// but are still held.
std::uint64_t FsState::used_bytes() const {
  std::uint64_t used = 0;
  for (const auto& [ino, inode] : inodes_) used += inode.bytes.size();
  return used;
}

// Climbs parent links from `folder`. For example, with /a (ino 2) holding /a/b (ino 3),
// is_inside(3, 2) visits 3, then 2, and answers true. The root check stops the climb, since the
// root is its own parent and would otherwise loop.
bool FsState::is_inside(std::uint64_t folder, std::uint64_t ancestor) const {
  for (std::uint64_t at = folder;;) {
    if (at == ancestor) return true;
    if (at == kRootIno) return false;
    const Inode* inode = find(at);
    if (inode == nullptr) return false;
    at = inode->parent;
  }
}

Result<void> FsState::apply(const Op& op) {
  switch (op.kind) {
    case OpKind::kCreate:
    case OpKind::kMkdir:
    case OpKind::kSymlink:
      return apply_create(op);
    case OpKind::kLink:
      return apply_link(op);
    case OpKind::kUnlink:
    case OpKind::kRmdir:
      return apply_remove(op);
    case OpKind::kRename:
      return apply_rename(op);
    // Grows the content with zero bytes before copying in the data. For example, writing 4 bytes
    // at offset 10 into a 6-byte file resizes it to 14, so bytes 6 to 9 read as zero.
    case OpKind::kWrite: {
      Inode* file = find_mutable(op.ino);
      if (file == nullptr) return failed(ENOENT, "no inode " + std::to_string(op.ino));
      if (!S_ISREG(file->mode)) return failed(file->is_folder() ? EISDIR : EINVAL, "not a file");
      if (file->bytes.size() < op.offset + op.data.size()) {
        file->bytes.resize(op.offset + op.data.size());
      }
      file->bytes.replace(op.offset, op.data.size(), op.data);
      file->mtime = op.now;
      file->ctime = op.now;
      return {};
    }
    case OpKind::kSetattr:
      return apply_setattr(op);
    case OpKind::kSetxattr:
    case OpKind::kRemovexattr:
      return apply_xattr(op);
    // Durability lies outside this in-memory state, so applying a sync only checks that the inode
    // exists.
    case OpKind::kFsync:
    case OpKind::kFsyncdir:
      if (find(op.ino) == nullptr) return failed(ENOENT, "no inode " + std::to_string(op.ino));
      return {};
    case OpKind::kNextIno:
      // Only raises the counter, so replaying an older value can never bring back an inode number
      // already used.
      next_ino_ = std::max(next_ino_, op.ino);
      return {};
  }
  // Reached only for a kind value outside the enumeration.
  return failed(EINVAL, "an unknown record");
}

Result<void> FsState::apply_create(const Op& op) {
  if (Result<void> named = check_name(op.name); !named) return named;
  Inode* parent = find_mutable(op.parent);
  if (parent == nullptr) return failed(ENOENT, "no folder " + std::to_string(op.parent));
  if (!parent->is_folder()) return failed(ENOTDIR, "not a folder");
  if (parent->entries.contains(op.name)) return failed(EEXIST, "exists: " + op.name);
  // The number comes from the record, so it must be above the root and unused. A clash is answered
  // as EIO rather than EEXIST because it concerns the record's number, not the name.
  if (op.ino <= kRootIno || inodes_.contains(op.ino)) {
    return failed(EIO, "inode number in use: " + std::to_string(op.ino));
  }
  Inode inode;
  inode.ino = op.ino;
  inode.uid = op.uid;
  inode.gid = op.gid;
  inode.atime = inode.mtime = inode.ctime = op.now;
  inode.nlink = 1;
  // Keeps the set-ID and sticky bits as well as rwx, so a set-group-ID bit that creation adds
  // survives.
  const std::uint32_t permissions = op.mode & 07777;
  if (op.kind == OpKind::kMkdir) {
    inode.mode = S_IFDIR | permissions;
    // A new folder counts its own "." and its entry, and the parent gains a link for the new
    // folder's "..".
    inode.nlink = 2;
    inode.parent = op.parent;
    parent->nlink += 1;
  } else if (op.kind == OpKind::kSymlink) {
    inode.mode = S_IFLNK | 0777;
    inode.bytes = op.data;
  } else {
    if (S_ISDIR(op.mode) || S_ISLNK(op.mode)) return failed(EINVAL, "not a file's mode");
    // Type bits of zero mean a regular file; any other type given, such as a FIFO, is kept as it
    // is.
    inode.mode = (op.mode & S_IFMT) == 0 ? (S_IFREG | permissions) : op.mode;
  }
  parent->entries.emplace(op.name, op.ino);
  touch_folder(*parent, op.now);
  inodes_.emplace(op.ino, std::move(inode));
  // Creating inode 7 leaves the next number at 8 or higher.
  next_ino_ = std::max(next_ino_, op.ino + 1);
  return {};
}

Result<void> FsState::apply_link(const Op& op) {
  if (Result<void> named = check_name(op.new_name); !named) return named;
  Inode* inode = find_mutable(op.ino);
  if (inode == nullptr) return failed(ENOENT, "no inode " + std::to_string(op.ino));
  // Folders get no second name, so each folder keeps exactly one parent in `parent`.
  if (inode->is_folder()) return failed(EPERM, "a folder cannot be linked");
  Inode* parent = find_mutable(op.new_parent);
  if (parent == nullptr) return failed(ENOENT, "no folder " + std::to_string(op.new_parent));
  if (!parent->is_folder()) return failed(ENOTDIR, "not a folder");
  if (parent->entries.contains(op.new_name)) return failed(EEXIST, "exists: " + op.new_name);
  parent->entries.emplace(op.new_name, op.ino);
  inode->nlink += 1;
  inode->ctime = op.now;
  touch_folder(*parent, op.now);
  return {};
}

// The inode is never erased from `inodes_`, even at nlink 0. `as_records` reaches only named
// inodes, so a save leaves it out.
Result<void> FsState::apply_remove(const Op& op) {
  Inode* parent = find_mutable(op.parent);
  if (parent == nullptr) return failed(ENOENT, "no folder " + std::to_string(op.parent));
  if (!parent->is_folder()) return failed(ENOTDIR, "not a folder");
  const auto entry = parent->entries.find(op.name);
  if (entry == parent->entries.end()) return failed(ENOENT, "no entry " + op.name);
  Inode& child = inodes_.at(entry->second);
  if (op.kind == OpKind::kRmdir) {
    if (!child.is_folder()) return failed(ENOTDIR, "not a folder: " + op.name);
    if (!child.entries.empty()) return failed(ENOTEMPTY, "not empty: " + op.name);
    // A removed folder drops to nlink 0 at once, and its parent loses the link that the folder's
    // ".." held.
    child.nlink = 0;
    parent->nlink -= 1;
  } else {
    if (child.is_folder()) return failed(EISDIR, "a folder: " + op.name);
    child.nlink -= 1;
  }
  child.ctime = op.now;
  parent->entries.erase(entry);
  touch_folder(*parent, op.now);
  return {};
}

Result<void> FsState::apply_rename(const Op& op) {
  // Only plain rename and the no-replace flag are taken; any other flag bit answers EINVAL.
  if (op.flags != 0 && op.flags != kRenameNoReplace) return failed(EINVAL, "rename flags");
  if (Result<void> named = check_name(op.new_name); !named) return named;
  Inode* from = find_mutable(op.parent);
  Inode* to = find_mutable(op.new_parent);
  if (from == nullptr || to == nullptr) return failed(ENOENT, "no such folder");
  if (!from->is_folder() || !to->is_folder()) return failed(ENOTDIR, "not a folder");
  const auto source_entry = from->entries.find(op.name);
  if (source_entry == from->entries.end()) return failed(ENOENT, "no entry " + op.name);
  Inode& source = inodes_.at(source_entry->second);
  const auto target_entry = to->entries.find(op.new_name);
  // A target that already exists will be replaced, but only after the type and emptiness checks
  // below pass.
  Inode* target = target_entry == to->entries.end() ? nullptr : &inodes_.at(target_entry->second);
  if (target != nullptr) {
    if (op.flags == kRenameNoReplace) return failed(EEXIST, "exists: " + op.new_name);
    // Two names of one file: rename does nothing and succeeds.
    if (target->ino == source.ino) return {};
    if (source.is_folder() && !target->is_folder()) return failed(ENOTDIR, "not a folder");
    if (!source.is_folder() && target->is_folder()) return failed(EISDIR, "a folder");
    if (target->is_folder() && !target->entries.empty()) return failed(ENOTEMPTY, "not empty");
  }
  // Moving /a into /a/b climbs from b, reaches a and is refused. Moving /a into /a itself is
  // refused too, since the climb starts at a.
  if (source.is_folder() && is_inside(op.new_parent, source.ino)) {
    return failed(EINVAL, "a folder cannot move into itself");
  }
  // The target is removed before the source's entry is inserted; otherwise `emplace` would keep
  // the old entry under `new_name`.
  if (target != nullptr) {
    if (target->is_folder()) {
      target->nlink = 0;
      to->nlink -= 1;
    } else {
      target->nlink -= 1;
    }
    target->ctime = op.now;
    to->entries.erase(target_entry);
  }
  // The number is taken before `source_entry` is erased. `source` stays valid because `inodes_`
  // itself is not changed.
  const std::uint64_t moved = source.ino;
  from->entries.erase(source_entry);
  to->entries.emplace(op.new_name, moved);
  // Link counts and `parent` change only when a folder moves between two different folders; a
  // rename within one folder keeps both.
  if (source.is_folder() && from != to) {
    from->nlink -= 1;
    to->nlink += 1;
    source.parent = op.new_parent;
  }
  source.ctime = op.now;
  touch_folder(*from, op.now);
  touch_folder(*to, op.now);
  return {};
}

Result<void> FsState::apply_setattr(const Op& op) {
  Inode* inode = find_mutable(op.ino);
  if (inode == nullptr) return failed(ENOENT, "no inode " + std::to_string(op.ino));
  // Size checks run before any field is set, so a refused size change leaves mode and owner
  // untouched as well.
  if ((op.set & kSetSize) != 0) {
    if (inode->is_folder()) return failed(EISDIR, "a folder has no length");
    if (!S_ISREG(inode->mode)) return failed(EINVAL, "not a file");
  }
  // Type bits stay as they are; only the permission, set-ID and sticky bits are replaced.
  if ((op.set & kSetMode) != 0) inode->mode = (inode->mode & S_IFMT) | (op.mode & 07777);
  if ((op.set & kSetUid) != 0) inode->uid = op.uid;
  if ((op.set & kSetGid) != 0) inode->gid = op.gid;
  if ((op.set & kSetSize) != 0) {
    // Growing the size fills with zero bytes. A kSetMtime or kSetMtimeNow in the same record is
    // applied later and overrides this mtime.
    inode->bytes.resize(op.size);
    inode->mtime = op.now;
  }
  if ((op.set & kSetAtime) != 0) inode->atime = op.atime;
  if ((op.set & kSetMtime) != 0) inode->mtime = op.mtime;
  if ((op.set & kSetAtimeNow) != 0) inode->atime = op.now;
  if ((op.set & kSetMtimeNow) != 0) inode->mtime = op.now;
  // ctime is the record's own time unless one is given explicitly; `as_records` relies on that to
  // restore stored ctimes.
  inode->ctime = (op.set & kSetCtime) != 0 ? op.ctime : op.now;
  return {};
}

Result<void> FsState::apply_xattr(const Op& op) {
  Inode* inode = find_mutable(op.ino);
  if (inode == nullptr) return failed(ENOENT, "no inode " + std::to_string(op.ino));
  // The name check for attributes answers ERANGE, unlike the EINVAL or ENAMETOOLONG of
  // `check_name`.
  if (op.name.empty() || op.name.size() > kNameMax) return failed(ERANGE, "an attribute name");
  const bool present = inode->xattrs.contains(op.name);
  if (op.kind == OpKind::kRemovexattr) {
    if (!present) return failed(ENODATA, "no attribute " + op.name);
    inode->xattrs.erase(op.name);
  } else {
    if ((op.flags & kXattrCreate) != 0 && present) return failed(EEXIST, "attribute exists");
    if ((op.flags & kXattrReplace) != 0 && !present) return failed(ENODATA, "no attribute");
    inode->xattrs[op.name] = op.data;
  }
  inode->ctime = op.now;
  return {};
}

// Walks breadth first from the root. `made` marks inodes already emitted, so a file met again
// under a second name becomes a link record. Inodes with no name are never reached, so they are
// left out.
std::vector<Op> FsState::as_records() const {
  std::vector<Op> records;
  std::set<std::uint64_t> made{kRootIno};
  std::vector<std::uint64_t> in_order{kRootIno};
  const auto add_contents = [&](const Inode& inode) {
    if (S_ISREG(inode.mode) && !inode.bytes.empty()) {
      Op write{.kind = OpKind::kWrite, .ino = inode.ino};
      write.data = inode.bytes;
      records.push_back(std::move(write));
    }
    for (const auto& [name, value] : inode.xattrs) {
      Op xattr{.kind = OpKind::kSetxattr, .ino = inode.ino, .name = name};
      xattr.data = value;
      records.push_back(std::move(xattr));
    }
  };
  const Inode& root = inodes_.at(kRootIno);
  // The root already exists in a fresh state, so only its mode and owner are set, not created.
  records.push_back(Op{.kind = OpKind::kSetattr,
                       .ino = kRootIno,
                       .mode = root.mode,
                       .uid = root.uid,
                       .gid = root.gid,
                       .set = kSetMode | kSetUid | kSetGid});
  add_contents(root);
  // Folders before what they hold; a second name of a file as a link.
  for (std::size_t next = 0; next < in_order.size(); ++next) {
    const Inode& folder = inodes_.at(in_order[next]);
    for (const auto& [name, child_ino] : folder.entries) {
      const Inode& child = inodes_.at(child_ino);
      // A second name for the same file is emitted as a link, so the rebuilt state shares one
      // inode between both names.
      if (made.contains(child_ino)) {
        records.push_back(Op{
            .kind = OpKind::kLink, .ino = child_ino, .new_parent = folder.ino, .new_name = name});
        continue;
      }
      made.insert(child_ino);
      in_order.push_back(child_ino);
      Op create{.kind = child.is_folder()     ? OpKind::kMkdir
                        : S_ISLNK(child.mode) ? OpKind::kSymlink
                                              : OpKind::kCreate,
                .ino = child_ino,
                .parent = folder.ino,
                .name = name,
                .mode = child.mode,
                .uid = child.uid,
                .gid = child.gid};
      // Symbolic link targets travel with the creation record; file contents follow it as a
      // separate write.
      if (S_ISLNK(child.mode)) create.data = child.bytes;
      records.push_back(std::move(create));
      add_contents(child);
    }
  }
  // Times last: making a folder's entries changed its times.
  for (const std::uint64_t ino : in_order) {
    const Inode& inode = inodes_.at(ino);
    records.push_back(Op{.kind = OpKind::kSetattr,
                         .ino = ino,
                         .set = kSetAtime | kSetMtime | kSetCtime,
                         .atime = inode.atime,
                         .mtime = inode.mtime,
                         .ctime = inode.ctime});
  }
  // Saved last so that a loaded state never reuses the numbers of inodes that were removed.
  records.push_back(Op{.kind = OpKind::kNextIno, .ino = next_ino_});
  return records;
}

// Replays records until `read_op` reports the end. A record that does not apply fails the load,
// and the message names its index, counting from 0.
Result<FsState> load_state(const std::string& path) {
  FsState state;
  if (path.empty()) return state;
  std::ifstream in(path, std::ios::binary);
  if (!in) return failed(errno, "cannot open the state " + path);
  for (std::size_t index = 0;; ++index) {
    Result<std::optional<Op>> record = read_op(in);
    if (!record) return twinsift::error_in_context(record.error(), path);
    if (!*record) return state;
    if (Result<void> applied = state.apply(**record); !applied) {
      return twinsift::error_in_context(
          applied.error(), path + ": record " + std::to_string(index) + " does not apply");
    }
  }
}

Result<void> save_state(const FsState& state, const std::string& path) {
  const std::string temporary = path + ".writing";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const Op& record : state.as_records()) out << encode_op(record);
    out.flush();
    if (!out) return failed(EIO, "cannot write the state " + temporary);
  }
  // On POSIX, rename replaces `path` in one step, so the path holds either the old state file or
  // the new one, never a partial write.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    return failed(errno, "cannot name the state " + path);
  }
  return {};
}

}  // namespace powercut
