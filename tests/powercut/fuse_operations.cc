/*
 * Serves FUSE low-level requests from an FsState held by the Recorder that each request carries as
 * its user data. Queries run inside `Recorder::read` callbacks that copy what the reply needs into
 * locals. Changes are built as `Op` records and passed to `Recorder::record`, whose callback
 * builds the reply from the state after the change. Every failure is answered with the error's
 * code, or EIO when that code is 0. Entry and attribute timeouts of zero, `keep_cache` of 0 and a
 * disabled writeback cache make each access reach this code.
 */
#include "fuse_operations.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "recorder.h"

namespace powercut {
namespace {

using twinsift::Error;
using twinsift::Result;

// The session's user data must be the Recorder, and it must outlive every request.
Recorder& recorder_of(fuse_req_t req) { return *static_cast<Recorder*>(fuse_req_userdata(req)); }

// A zero code would tell the kernel the call succeeded, so it is answered as EIO instead.
void reply_error(fuse_req_t req, const Error& error) {
  fuse_reply_err(req, error.code != 0 ? error.code : EIO);
}

Error no_inode() { return Error{ENOENT, "no such inode"}; }

timespec timespec_of(const Instant& instant) {
  timespec spec{};
  spec.tv_sec = instant.seconds;
  spec.tv_nsec = instant.nanoseconds;
  return spec;
}

// Folders report a size of 4096. Blocks count 512-byte units rounded up, so a 1000-byte file shows
// (1000 + 511) / 512 = 2 blocks.
struct stat stat_of(const Inode& inode) {
  struct stat st {};
  st.st_ino = inode.ino;
  st.st_mode = inode.mode;
  st.st_nlink = inode.nlink;
  st.st_uid = inode.uid;
  st.st_gid = inode.gid;
  st.st_size = static_cast<off_t>(inode.is_folder() ? 4096 : inode.size());
  st.st_blksize = 4096;
  st.st_blocks = static_cast<blkcnt_t>((inode.size() + 511) / 512);
  st.st_atim = timespec_of(inode.atime);
  st.st_mtim = timespec_of(inode.mtime);
  st.st_ctim = timespec_of(inode.ctime);
  return st;
}

// No timeouts: the kernel asks again every time, so it never answers from an old view.
fuse_entry_param entry_of(const Inode& inode) {
  fuse_entry_param entry{};
  entry.ino = inode.ino;
  entry.attr = stat_of(inode);
  entry.attr_timeout = 0;
  entry.entry_timeout = 0;
  return entry;
}

// Applies a change and answers with the entry of the inode it made or named.
void change_and_reply_entry(fuse_req_t req, Op op) {
  // Filled inside the callback, which reads the inode through `applied.ino`; a creation built by
  // `creation` carries no inode number of its own.
  fuse_entry_param entry{};
  const Result<void> done = recorder_of(req).record(
      std::move(op),
      [&](const FsState& state, const Op& applied) { entry = entry_of(*state.find(applied.ino)); });
  if (!done) return reply_error(req, done.error());
  fuse_reply_entry(req, &entry);
}

// Answers success or the error code only, using the same zero-to-EIO rule as `reply_error`.
void change_and_reply_status(fuse_req_t req, Op op) {
  const Result<void> done = recorder_of(req).record(std::move(op), nullptr);
  fuse_reply_err(req, done ? 0 : (done.error().code != 0 ? done.error().code : EIO));
}

// A new inode's owner and group: the caller's, or the folder's group in a set-group-ID folder.
Op creation(fuse_req_t req, OpKind kind, fuse_ino_t parent, const char* name, mode_t mode) {
  const fuse_ctx* caller = fuse_req_ctx(req);
  Op op{.kind = kind, .parent = parent, .name = name, .mode = mode};
  op.uid = caller->uid;
  op.gid = caller->gid;
  (void)recorder_of(req).read([&](const FsState& state) -> Result<void> {
    const Inode* folder = state.find(parent);
    if (folder != nullptr && (folder->mode & S_ISGID) != 0) {
      op.gid = folder->gid;
      // New folders inherit the set-group-ID bit; `apply_create` keeps it because it masks with
      // 07777.
      if (kind == OpKind::kMkdir) op.mode |= S_ISGID;
    }
    return {};
  });
  return op;
}

void on_init(void*, fuse_conn_info* connection) {
  // Each write goes to the daemon when the program makes it, and O_TRUNC arrives as a setattr.
  connection->want &= ~(FUSE_CAP_WRITEBACK_CACHE | FUSE_CAP_ATOMIC_O_TRUNC | FUSE_CAP_READDIRPLUS |
                        FUSE_CAP_READDIRPLUS_AUTO | FUSE_CAP_HANDLE_KILLPRIV);
}

// A parent that is not a folder answers ENOTDIR, while an unknown parent or name answers ENOENT.
void on_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  fuse_entry_param entry{};
  const Result<void> found = recorder_of(req).read([&](const FsState& state) -> Result<void> {
    const Inode* folder = state.find(parent);
    if (folder == nullptr) return no_inode();
    if (!folder->is_folder()) return Error{ENOTDIR, "not a folder"};
    const Inode* inode = state.lookup(parent, name);
    if (inode == nullptr) return no_inode();
    entry = entry_of(*inode);
    return {};
  });
  if (!found) return reply_error(req, found.error());
  fuse_reply_entry(req, &entry);
}

// No lookup counts are kept, and inodes are never dropped here, so a forget needs only the
// no-reply answer.
void on_forget(fuse_req_t req, fuse_ino_t, uint64_t) { fuse_reply_none(req); }

void on_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  struct stat st {};
  const Result<void> found = recorder_of(req).read([&](const FsState& state) -> Result<void> {
    const Inode* inode = state.find(ino);
    if (inode == nullptr) return no_inode();
    st = stat_of(*inode);
    return {};
  });
  if (!found) return reply_error(req, found.error());
  // A zero attribute timeout, like the zero timeouts of `entry_of`, makes the kernel ask again on
  // every access.
  fuse_reply_attr(req, &st, 0);
}

Instant instant_of(const timespec& spec) { return Instant{spec.tv_sec, spec.tv_nsec}; }

// Each FUSE flag becomes the matching `kSet` bit together with its value; the comma joins the two
// in one statement.
void on_setattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int to_set, fuse_file_info*) {
  Op op{.kind = OpKind::kSetattr, .ino = ino};
  if ((to_set & FUSE_SET_ATTR_MODE) != 0) op.set |= kSetMode, op.mode = attr->st_mode;
  if ((to_set & FUSE_SET_ATTR_UID) != 0) op.set |= kSetUid, op.uid = attr->st_uid;
  if ((to_set & FUSE_SET_ATTR_GID) != 0) op.set |= kSetGid, op.gid = attr->st_gid;
  if ((to_set & FUSE_SET_ATTR_SIZE) != 0) {
    op.set |= kSetSize, op.size = static_cast<std::uint64_t>(attr->st_size);
  }
  // UTIME_NOW arrives as a flag without a time: the record's own time is used when applied.
  if ((to_set & FUSE_SET_ATTR_ATIME_NOW) != 0) {
    op.set |= kSetAtimeNow;
  } else if ((to_set & FUSE_SET_ATTR_ATIME) != 0) {
    op.set |= kSetAtime, op.atime = instant_of(attr->st_atim);
  }
  if ((to_set & FUSE_SET_ATTR_MTIME_NOW) != 0) {
    op.set |= kSetMtimeNow;
  } else if ((to_set & FUSE_SET_ATTR_MTIME) != 0) {
    op.set |= kSetMtime, op.mtime = instant_of(attr->st_mtim);
  }
  if ((to_set & FUSE_SET_ATTR_CTIME) != 0)
    op.set |= kSetCtime, op.ctime = instant_of(attr->st_ctim);
  struct stat st {};
  Recorder& recorder = recorder_of(req);
  // The reply reads the inode after the change, so it shows the mode and times as applied,
  // including a ctime taken from the record's own time.
  const Result<void> done = recorder.record(
      op, [&](const FsState& state, const Op& applied) { st = stat_of(*state.find(applied.ino)); });
  if (!done) return reply_error(req, done.error());
  fuse_reply_attr(req, &st, 0);
}

// Symbolic link targets live in `bytes`; any other inode type answers EINVAL.
void on_readlink(fuse_req_t req, fuse_ino_t ino) {
  std::string target;
  const Result<void> found = recorder_of(req).read([&](const FsState& state) -> Result<void> {
    const Inode* inode = state.find(ino);
    if (inode == nullptr) return no_inode();
    if (!S_ISLNK(inode->mode)) return Error{EINVAL, "not a symbolic link"};
    target = inode->bytes;
    return {};
  });
  if (!found) return reply_error(req, found.error());
  fuse_reply_readlink(req, target.c_str());
}

// The device number is dropped. `apply_create` refuses folder and symbolic link types and keeps
// any other type bits.
void on_mknod(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, dev_t) {
  change_and_reply_entry(req, creation(req, OpKind::kCreate, parent, name, mode));
}

void on_mkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
  change_and_reply_entry(req, creation(req, OpKind::kMkdir, parent, name, mode));
}

void on_symlink(fuse_req_t req, const char* target, fuse_ino_t parent, const char* name) {
  Op op = creation(req, OpKind::kSymlink, parent, name, S_IFLNK | 0777);
  op.data = target;
  change_and_reply_entry(req, std::move(op));
}

void on_unlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
  change_and_reply_status(req, Op{.kind = OpKind::kUnlink, .parent = parent, .name = name});
}

void on_rmdir(fuse_req_t req, fuse_ino_t parent, const char* name) {
  change_and_reply_status(req, Op{.kind = OpKind::kRmdir, .parent = parent, .name = name});
}

// Flags are passed through unchanged; `apply_rename` accepts only 0 or no-replace, so an exchange
// answers EINVAL.
void on_rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t new_parent,
               const char* new_name, unsigned int flags) {
  change_and_reply_status(req, Op{.kind = OpKind::kRename,
                                  .parent = parent,
                                  .name = name,
                                  .new_parent = new_parent,
                                  .new_name = new_name,
                                  .flags = flags});
}

// Answers with the same inode under its new name, with nlink already raised by one.
void on_link(fuse_req_t req, fuse_ino_t ino, fuse_ino_t new_parent, const char* new_name) {
  change_and_reply_entry(
      req, Op{.kind = OpKind::kLink, .ino = ino, .new_parent = new_parent, .new_name = new_name});
}

void on_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* info) {
  const Result<void> found = recorder_of(req).read([&](const FsState& state) -> Result<void> {
    const Inode* inode = state.find(ino);
    if (inode == nullptr) return no_inode();
    if (inode->is_folder()) return Error{EISDIR, "a folder"};
    return {};
  });
  if (!found) return reply_error(req, found.error());
  // What another process wrote must be read back from here, not from an old page cache.
  info->keep_cache = 0;
  fuse_reply_open(req, info);
}

// Creates the file and opens it with a single reply, with the same uncached opening as `on_open`.
void on_create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode,
               fuse_file_info* info) {
  fuse_entry_param entry{};
  const Result<void> done = recorder_of(req).record(
      creation(req, OpKind::kCreate, parent, name, mode),
      [&](const FsState& state, const Op& applied) { entry = entry_of(*state.find(applied.ino)); });
  if (!done) return reply_error(req, done.error());
  info->keep_cache = 0;
  fuse_reply_create(req, &entry, info);
}

// An offset at or past the end leaves the buffer empty, which the kernel reads as end of file.
// `substr` clamps the count, so a 10-byte file read at offset 8 for 4096 bytes returns 2.
void on_read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
  std::string bytes;
  const Result<void> found = recorder_of(req).read([&](const FsState& state) -> Result<void> {
    const Inode* inode = state.find(ino);
    if (inode == nullptr) return no_inode();
    const auto start = static_cast<std::size_t>(offset);
    if (start < inode->bytes.size()) bytes = inode->bytes.substr(start, size);
    return {};
  });
  if (!found) return reply_error(req, found.error());
  fuse_reply_buf(req, bytes.data(), bytes.size());
}

void on_write(fuse_req_t req, fuse_ino_t ino, const char* buffer, size_t size, off_t offset,
              fuse_file_info*) {
  Op op{.kind = OpKind::kWrite, .ino = ino, .offset = static_cast<std::uint64_t>(offset)};
  op.data.assign(buffer, size);
  const Result<void> done = recorder_of(req).record(std::move(op), nullptr);
  if (!done) return reply_error(req, done.error());
  // The whole request counts as written once the record applies; any gap before the offset was
  // zero-filled by `apply`.
  fuse_reply_write(req, size);
}

void on_flush(fuse_req_t req, fuse_ino_t, fuse_file_info*) {
  // A close: it makes nothing durable, so it is not a flush of the cut model. A failing drive
  // still fails it, as a close after an I/O error reports one.
  const Result<void> alive = recorder_of(req).read([](const FsState&) { return Result<void>(); });
  fuse_reply_err(req, alive ? 0 : EIO);
}

// No handle or per-open state is kept, so releasing has nothing to undo.
void on_release(fuse_req_t req, fuse_ino_t, fuse_file_info*) { fuse_reply_err(req, 0); }

void on_fsync(fuse_req_t req, fuse_ino_t ino, int datasync, fuse_file_info*) {
  // Goes through `record` like a change, so the sync takes its place among the writes; applying it
  // only checks that the inode exists.
  change_and_reply_status(req, Op{.kind = OpKind::kFsync, .ino = ino, .datasync = datasync != 0});
}

void on_opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* info) {
  const Result<void> found = recorder_of(req).read([&](const FsState& state) -> Result<void> {
    const Inode* inode = state.find(ino);
    if (inode == nullptr) return no_inode();
    if (!inode->is_folder()) return Error{ENOTDIR, "not a folder"};
    return {};
  });
  if (!found) return reply_error(req, found.error());
  fuse_reply_open(req, info);
}

void on_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
  std::vector<char> buffer(size);
  std::size_t used = 0;
  const Result<void> listed = recorder_of(req).read([&](const FsState& state) -> Result<void> {
    const Inode* folder = state.find(ino);
    if (folder == nullptr) return no_inode();
    if (!folder->is_folder()) return Error{ENOTDIR, "not a folder"};
    // Offsets count entries: ".", "..", then the names in byte order.
    std::vector<std::pair<std::string, const Inode*>> names{{".", folder},
                                                            {"..", state.find(folder->parent)}};
    for (const auto& [name, child] : folder->entries) names.emplace_back(name, state.find(child));
    // Each entry is given offset at + 1, so a later call that passes that offset resumes at the
    // next name. For example, if only "." and ".." fit, the next call arrives with offset 2 and
    // starts at the first real name.
    for (auto at = static_cast<std::size_t>(offset); at < names.size(); ++at) {
      struct stat st {};
      st.st_ino = names[at].second->ino;
      st.st_mode = names[at].second->mode;
      const std::size_t needed =
          fuse_add_direntry(req, buffer.data() + used, buffer.size() - used,
                            names[at].first.c_str(), &st, static_cast<off_t>(at + 1));
      // `fuse_add_direntry` returns the size it needs without writing when the rest of the buffer
      // is too small, so the listing stops there and the kernel asks again.
      if (needed > buffer.size() - used) break;
      used += needed;
    }
    return {};
  });
  if (!listed) return reply_error(req, listed.error());
  fuse_reply_buf(req, buffer.data(), used);
}

void on_releasedir(fuse_req_t req, fuse_ino_t, fuse_file_info*) { fuse_reply_err(req, 0); }

void on_fsyncdir(fuse_req_t req, fuse_ino_t ino, int datasync, fuse_file_info*) {
  change_and_reply_status(req,
                          Op{.kind = OpKind::kFsyncdir, .ino = ino, .datasync = datasync != 0});
}

// A drive of 4 GiB with room for a million inodes, less what is stored.
void on_statfs(fuse_req_t req, fuse_ino_t) {
  constexpr std::uint64_t kBlock = 4096;
  // 4 GiB in 4096-byte blocks is 1,048,576 blocks.
  constexpr std::uint64_t kBlocks = (4ULL << 30) / kBlock;
  constexpr std::uint64_t kInodes = 1'000'000;
  struct statvfs numbers {};
  const Result<void> read = recorder_of(req).read([&](const FsState& state) -> Result<void> {
    // Rounded up and capped. For example, 5000 stored bytes use (5000 + 4095) / 4096 = 2 blocks,
    // and the cap keeps `f_bfree` from going below zero.
    const std::uint64_t used = std::min(kBlocks, (state.used_bytes() + kBlock - 1) / kBlock);
    numbers.f_bsize = kBlock;
    numbers.f_frsize = kBlock;
    numbers.f_blocks = kBlocks;
    numbers.f_bfree = kBlocks - used;
    numbers.f_bavail = kBlocks - used;
    numbers.f_files = kInodes;
    // The cap keeps the free inode count from going below zero even past a million inodes.
    numbers.f_ffree = kInodes - std::min(kInodes, state.inode_count());
    numbers.f_favail = numbers.f_ffree;
    numbers.f_namemax = 255;
    return {};
  });
  if (!read) return reply_error(req, read.error());
  fuse_reply_statfs(req, &numbers);
}

void on_setxattr(fuse_req_t req, fuse_ino_t ino, const char* name, const char* value, size_t size,
                 int flags) {
  Op op{.kind = OpKind::kSetxattr, .ino = ino, .name = name};
  // The create-only and replace-only bits are the ones `apply_xattr` checks.
  op.flags = static_cast<std::uint32_t>(flags);
  op.data.assign(value, size);
  change_and_reply_status(req, std::move(op));
}

// Answers `bytes` the way getxattr and listxattr do: the length when asked for it (size 0),
// ERANGE when the caller's buffer is too small.
void reply_sized(fuse_req_t req, const std::string& bytes, size_t size) {
  // For example, a 5-byte value answers 5 for size 0, ERANGE for size 3, and the 5 bytes for size
  // 64.
  if (size == 0) return (void)fuse_reply_xattr(req, bytes.size());
  if (size < bytes.size()) return (void)fuse_reply_err(req, ERANGE);
  fuse_reply_buf(req, bytes.data(), bytes.size());
}

void on_getxattr(fuse_req_t req, fuse_ino_t ino, const char* name, size_t size) {
  std::string value;
  const Result<void> found = recorder_of(req).read([&](const FsState& state) -> Result<void> {
    const Inode* inode = state.find(ino);
    if (inode == nullptr) return no_inode();
    const auto attribute = inode->xattrs.find(name);
    if (attribute == inode->xattrs.end()) return Error{ENODATA, "no attribute"};
    value = attribute->second;
    return {};
  });
  if (!found) return reply_error(req, found.error());
  reply_sized(req, value, size);
}

void on_listxattr(fuse_req_t req, fuse_ino_t ino, size_t size) {
  std::string names;
  const Result<void> found = recorder_of(req).read([&](const FsState& state) -> Result<void> {
    const Inode* inode = state.find(ino);
    if (inode == nullptr) return no_inode();
    // Names are stored back to back, each followed by a NUL, in map order: attributes named a and
    // b give "a\0b\0".
    for (const auto& [name, value] : inode->xattrs) names.append(name).push_back('\0');
    return {};
  });
  if (!found) return reply_error(req, found.error());
  reply_sized(req, names, size);
}

void on_removexattr(fuse_req_t req, fuse_ino_t ino, const char* name) {
  change_and_reply_status(req, Op{.kind = OpKind::kRemovexattr, .ino = ino, .name = name});
}

// Only what posix_fallocate asks for: room up to offset + length, as a growth of the length.
void on_fallocate(fuse_req_t req, fuse_ino_t ino, int mode, off_t offset, off_t length,
                  fuse_file_info*) {
  // Any mode bit, such as keeping the size or punching a hole, answers EOPNOTSUPP.
  if (mode != 0) return (void)fuse_reply_err(req, EOPNOTSUPP);
  std::uint64_t size = 0;
  const Result<void> found = recorder_of(req).read([&](const FsState& state) -> Result<void> {
    const Inode* inode = state.find(ino);
    if (inode == nullptr) return no_inode();
    size = inode->size();
    return {};
  });
  if (!found) return reply_error(req, found.error());
  // With a 100-byte file, offset 50 and length 30 want 80, so the call succeeds with no change.
  // Offset 90 and length 30 want 120, so a size setattr grows the file with zeros.
  const auto wanted = static_cast<std::uint64_t>(offset + length);
  if (wanted <= size) return (void)fuse_reply_err(req, 0);
  change_and_reply_status(
      req, Op{.kind = OpKind::kSetattr, .ino = ino, .size = wanted, .set = kSetSize});
}

fuse_lowlevel_ops make_operations() {
  // The table starts zero-initialized, so any callback not assigned below stays null.
  fuse_lowlevel_ops ops{};
  ops.init = on_init;
  ops.lookup = on_lookup;
  ops.forget = on_forget;
  ops.getattr = on_getattr;
  ops.setattr = on_setattr;
  ops.readlink = on_readlink;
  ops.mknod = on_mknod;
  ops.mkdir = on_mkdir;
  ops.symlink = on_symlink;
  ops.unlink = on_unlink;
  ops.rmdir = on_rmdir;
  ops.rename = on_rename;
  ops.link = on_link;
  ops.open = on_open;
  ops.create = on_create;
  ops.read = on_read;
  ops.write = on_write;
  ops.flush = on_flush;
  ops.release = on_release;
  ops.fsync = on_fsync;
  ops.opendir = on_opendir;
  ops.readdir = on_readdir;
  ops.releasedir = on_releasedir;
  ops.fsyncdir = on_fsyncdir;
  ops.statfs = on_statfs;
  ops.setxattr = on_setxattr;
  ops.getxattr = on_getxattr;
  ops.listxattr = on_listxattr;
  ops.removexattr = on_removexattr;
  ops.fallocate = on_fallocate;
  return ops;
}

}  // namespace

const fuse_lowlevel_ops& fuse_operations() {
  // Built once on the first call, with static initialization that C++ guarantees is thread-safe;
  // later calls return the same table.
  static const fuse_lowlevel_ops operations = make_operations();
  return operations;
}

}  // namespace powercut
