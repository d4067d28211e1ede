// One recorded operation of the power-cut file system: a change (with every value needed to redo
// it exactly, inode numbers and times included) or a flush (fsync of a file, fsyncdir of a
// folder). The operation log and the state files are sequences of these records.
//
// Text form, one record per line: the kind, then `key=value` fields (names and other bytes in
// hex); a record with bulk bytes (written data, a link's target, an extended attribute's value)
// says `len=N` and the N raw bytes follow its line, then a newline. The Python harness reads the
// same form (tests/powercut/oplog.py).
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace powercut {

struct Instant {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  bool operator==(const Instant&) const = default;
};

enum class OpKind : std::uint8_t {
  kCreate,       // a regular file (or other non-folder) `name` in `parent`, inode `ino`
  kMkdir,        // a folder `name` in `parent`, inode `ino`
  kSymlink,      // a symbolic link `name` in `parent`, inode `ino`, target in `data`
  kLink,         // a new name `new_name` in `new_parent` for inode `ino`
  kUnlink,       // removes the name `name` in `parent` (not a folder)
  kRmdir,        // removes the empty folder `name` in `parent`
  kRename,       // `name` in `parent` to `new_name` in `new_parent`, `flags` as renameat2
  kWrite,        // `data` at `offset` into inode `ino`
  kSetattr,      // the attributes named by `set` (kSet* bits) of inode `ino`
  kSetxattr,     // extended attribute `name` of inode `ino` to `data`; `flags` as setxattr
  kRemovexattr,  // removes extended attribute `name` of inode `ino`
  kFsync,        // a flush of inode `ino`'s data (and its attributes unless `datasync`)
  kFsyncdir,     // a flush of folder `ino`'s entries
  kNextIno,      // state files only: the next inode number to hand out is `ino`
};

// Which attributes a kSetattr sets.
inline constexpr std::uint32_t kSetMode = 1;
inline constexpr std::uint32_t kSetUid = 2;
inline constexpr std::uint32_t kSetGid = 4;
inline constexpr std::uint32_t kSetSize = 8;
inline constexpr std::uint32_t kSetAtime = 16;
inline constexpr std::uint32_t kSetMtime = 32;
inline constexpr std::uint32_t kSetCtime = 64;
inline constexpr std::uint32_t kSetAtimeNow = 128;  // the record's own `now`
inline constexpr std::uint32_t kSetMtimeNow = 256;

struct Op {
  OpKind kind = OpKind::kWrite;
  std::int64_t monotonic_ns = 0;  // CLOCK_MONOTONIC when it was applied (merges two logs)
  Instant now;                    // the wall-clock time it gave the files it changed
  std::uint64_t ino = 0;
  std::uint64_t parent = 0;
  std::string name;
  std::uint64_t new_parent = 0;
  std::string new_name;
  std::uint32_t mode = 0;  // type and permission bits
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::uint32_t flags = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint32_t set = 0;
  Instant atime;
  Instant mtime;
  Instant ctime;
  bool datasync = false;
  std::string data;

  bool is_flush() const { return kind == OpKind::kFsync || kind == OpKind::kFsyncdir; }
};

std::string encode_op(const Op& op);

// The next record of `in`; none at its end; an error for a malformed or cut-off record.
twinsift::Result<std::optional<Op>> read_op(std::istream& in);

}  // namespace powercut
