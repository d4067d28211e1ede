// The file operations that change users' files (replacing copies by links, restoring copies),
// behind one interface so that tests can make any single call fail. Paths are the system's own
// path texts; one holding a NUL character names no file and is refused by every operation.
// Every failure carries the system's error number and its text in the form "<text> (os error N)".
// Nothing here ever replaces an existing file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filesystem.h"
#include "platform/result.h"

namespace twinsift::platform {

// What the file system keeps from being changed in a file, whatever its permission bits say
// (chattr +i, +a): neither kind of file can be renamed, removed or given another name.
struct FileFlags {
  bool immutable = false;
  bool append_only = false;

  friend bool operator==(const FileFlags&, const FileFlags&) = default;
};

// Who owns a file and who may do what with it: owner, group, permission bits and the access
// control list (in the system's opaque binary form; empty when the file has none beyond its
// permission bits).
struct FileSecurity {
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t mode = 0;  // permission bits
  std::vector<std::uint8_t> access_acl;
};

// A file's extended attributes of the user namespace: each full name ("user.origin") with its
// value (any bytes).
using UserAttributes = std::map<std::string, std::string>;

// A file kept open by identity: its metadata can be read whatever happens to its name meanwhile
// (a rename, a new file put in its place).
class HeldFile {
 public:
  virtual ~HeldFile() = default;
  // Asked of the file system each time, never answered from a cache. Once every name of the file
  // is removed its link count is 0; a FUSE drive that knows files by their names (ntfs-3g)
  // cannot look at a file by the name it was held through once that name is removed, and
  // answers an error of the kind kNotFound instead.
  virtual Result<FileStatus> status() = 0;
};

// A file held by a descriptor that carries a write lease: the system grants it only while no
// other descriptor of the file is open anywhere (none of this program's either), and breaks it as
// soon as another one is opened. While it holds, an opener waits (up to the system's lease-break
// time) or, when it asked not to wait, is refused; the lease is released when the value goes.
// A break never ends the program: its signal is caught in the platform layer.
class LeasedFile : public HeldFile {
 public:
  // Whether another open of the file has broken the lease since it was granted.
  virtual Result<bool> broken() = 0;
};

// Why lease() failed, as its callers need to tell it.
// Where a file's names live: its file system (the device number) and, where the system tells
// it, the mount the path reaches it through. A hard link is made only within one mount of one
// file system: the system refuses one across two mounts even of the same file system.
struct FileMount {
  std::uint64_t device = 0;
  std::optional<std::uint64_t> mount_id;  // none where the system cannot tell

  friend bool operator==(const FileMount&, const FileMount&) = default;
};

// Whether a file at `a` can be given a name at `b` by a hard link, as far as the places tell:
// the same device, and the same mount where both mounts are known.
bool same_mount(const FileMount& a, const FileMount& b);

enum class LeaseRefusal : std::uint8_t {
  kInUse,        // another descriptor of the file is open, or another holder has a lease on it
  kUnsupported,  // the file system has no leases, or the file is not a regular file
  kOther,        // no right to lease it (not the owner), or any other failure
};
LeaseRefusal lease_refusal(const Error& error);

class FileOperations {
 public:
  virtual ~FileOperations() = default;

  // The absolute path with every link, "." and ".." resolved; fails when it does not exist.
  virtual Result<std::string> resolve(std::string_view path) = 0;
  // Metadata, following links. Like every status here, asked of the file system now: a FUSE
  // drive's answer is not taken from the kernel's copy of an earlier one.
  virtual Result<FileStatus> status(std::string_view path) = 0;
  // Metadata of the entry itself: a link is not followed.
  virtual Result<FileStatus> entry_status(std::string_view path) = 0;
  // Where the file at `path` lies, following links.
  virtual Result<FileMount> mount_of(std::string_view path) = 0;
  // Holds the entry at `path` (a link at its end is not followed).
  virtual Result<std::unique_ptr<HeldFile>> hold(std::string_view path) = 0;
  // Opens the regular file at `path` (a link at its end is not followed) and takes a write
  // lease on it; see LeasedFile.
  virtual Result<std::unique_ptr<LeasedFile>> lease(std::string_view path) = 0;
  // The owner's user id, following links.
  virtual Result<std::uint32_t> owner(std::string_view path) = 0;
  // Moves `from` to `to`; fails when `to` exists, whatever it is.
  virtual Result<void> rename_no_replace(std::string_view from, std::string_view to) = 0;
  // A new name `link` for the file `existing`.
  virtual Result<void> hard_link(std::string_view existing, std::string_view link) = 0;
  virtual Result<void> remove(std::string_view path) = 0;
  // A new file `to` (failing when `to` exists) with the content of `from` and its owner, group,
  // permission bits, access list, user attributes and modification time (`modified_ns` instead,
  // where given). All of them are given through the new file's descriptor before it has a name,
  // so nobody can steer them to another file by changing names meanwhile; where one cannot be
  // given (another owner, for a user who is not root), the copy fails and leaves nothing at `to`.
  // Its holes stay holes where the file system has them, so a sparse file takes no more room
  // than the source. The content is on disk before this answers success; a failed copy leaves
  // nothing at `to`, and neither does a crash or a power cut in the middle (where the file system
  // has no unnamed files, a FUSE drive, the copy is made under a hidden name ".twinsift-copy-*"
  // in the folder, which such a cut may leave behind).
  virtual Result<void> copy_file(std::string_view from, std::string_view to,
                                 std::optional<std::int64_t> modified_ns) = 0;
  // Whether two files hold the same bytes (reads both to the end or to the first difference).
  // Only regular files are read; anything else is refused without waiting.
  virtual Result<bool> same_content(std::string_view a, std::string_view b) = 0;
  // Owner, group, mode and access list, as copy_file gives them to a new file.
  virtual Result<FileSecurity> security(std::string_view path) = 0;
  // Only the access list of `security` (empty when there is none beyond the permission bits).
  virtual Result<std::vector<std::uint8_t>> access_acl(std::string_view path) = 0;
  // Whether the file is immutable or append-only; neither where the file system cannot tell.
  virtual Result<FileFlags> flags(std::string_view path) = 0;
  // The extended attributes of the user namespace, following links; none where the file system
  // keeps no extended attributes. Other namespaces are not read.
  virtual Result<UserAttributes> user_attributes(std::string_view path) = 0;
  // Sets the modification time (nanoseconds since 1970, UTC; the file system may keep it less
  // exactly), following links (the confined operations refuse them); the access time stays.
  virtual Result<void> set_modified_time(std::string_view path, std::int64_t modified_ns) = 0;
  // Makes the entries of the folder `folder` durable: a name made, moved or removed in it before
  // this call survives a power loss once it answers success. A failure (an I/O error of a failing
  // drive) means that any of those changes may be lost; the changes still show meanwhile.
  virtual Result<void> sync_folder(std::string_view folder) = 0;
  // A name of the file system that holds `path` which survives its being mounted again, also under
  // another device number (a drive plugged into another port, an image attached anew): its UUID
  // where the system tells it, else its statfs id where that is not made from the device number.
  // Empty where neither is known (the caller then has only the device number and the file itself).
  virtual Result<std::string> volume_id(std::string_view path) = 0;
};

// The operations of the running system.
FileOperations& native_file_operations();

// The same operations for users' files, on paths that lead to their file without a symbolic link
// in any component, the last one included: another user who can write to a folder on the way
// could otherwise steer an operation to a file of theirs choosing. Such a path is refused with an
// error of the kind kThroughSymbolicLink. Each call reaches its file through the folders it opens
// itself, so a name swapped for a link between two calls is refused at the next call, never
// followed; metadata is read and changed only through the file's own descriptor.
FileOperations& confined_file_operations();

// Read-only in the sense the user sees it: none of the three write bits is set.
inline bool is_read_only(const FileStatus& status) { return (status.mode & 0222) == 0; }

}  // namespace twinsift::platform
