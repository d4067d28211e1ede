// The whole content of one power-cut file system, in memory: inodes by number (folders with
// their entries, regular files with their bytes, symbolic links), each with its owner, mode,
// times and extended attributes.
//
// `apply` is the only way to change it, used both by the mounted file system (which logs each
// applied record) and by a replay of a log: one record gives the same result in both, because
// every value a change needs (new inode numbers, times) is in the record. A record that cannot
// be applied answers the error number the file system would answer and changes nothing.
// Inode 1 is the root folder. An inode without names stays while the daemon runs (a program may
// still have it open) but is not written to a state file: a restart drops it, as fsck would.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "op_record.h"
#include "platform/result.h"

namespace powercut {

inline constexpr std::uint64_t kRootIno = 1;

struct Inode {
  std::uint64_t ino = 0;
  std::uint32_t mode = 0;  // type and permission bits, as st_mode
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::uint32_t nlink = 0;
  Instant atime;
  Instant mtime;
  Instant ctime;
  std::string bytes;                             // a file's content, a symbolic link's target
  std::map<std::string, std::uint64_t> entries;  // a folder's names
  std::uint64_t parent = 0;                      // a folder's parent folder
  std::map<std::string, std::string> xattrs;

  bool is_folder() const;
  std::uint64_t size() const { return bytes.size(); }
};

class FsState {
 public:
  FsState();

  // An error's code is the errno the operation answers.
  twinsift::Result<void> apply(const Op& op);

  const Inode* find(std::uint64_t ino) const;
  // The inode `name` in folder `parent` names; null when there is none.
  const Inode* lookup(std::uint64_t parent, const std::string& name) const;
  std::uint64_t next_ino() const { return next_ino_; }
  std::uint64_t used_bytes() const;
  std::uint64_t inode_count() const { return inodes_.size(); }

  // Records that build this state from an empty one (inodes without names left out).
  std::vector<Op> as_records() const;

 private:
  Inode* find_mutable(std::uint64_t ino);
  twinsift::Result<void> apply_create(const Op& op);
  twinsift::Result<void> apply_link(const Op& op);
  twinsift::Result<void> apply_remove(const Op& op);
  twinsift::Result<void> apply_rename(const Op& op);
  twinsift::Result<void> apply_setattr(const Op& op);
  twinsift::Result<void> apply_xattr(const Op& op);
  bool is_inside(std::uint64_t folder, std::uint64_t ancestor) const;

  std::map<std::uint64_t, Inode> inodes_;
  std::uint64_t next_ino_ = 2;
};

// The state a state file holds (its records applied to an empty state); an empty state for an
// empty path.
twinsift::Result<FsState> load_state(const std::string& path);
// Writes `state` to `path` through a temporary file renamed over it.
twinsift::Result<void> save_state(const FsState& state, const std::string& path);

}  // namespace powercut
