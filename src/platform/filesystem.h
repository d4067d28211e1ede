// File-system facilities. Paths are the system's own path texts (bytes, not necessarily valid
// UTF-8); failures come back as Errors carrying the system's error number and text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/owned_fd.h"
#include "platform/result.h"

namespace twinsift::platform {

// What an entry is, without following a link. Pipes, sockets and devices are kOther: nothing
// that reads files should ever open them.
enum class FileKind : std::uint8_t { kFile, kDirectory, kSymlink, kOther };

struct FileStatus {
  FileKind kind = FileKind::kOther;
  std::uint64_t len = 0;  // the length in bytes
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t link_count = 0;
  std::int64_t modified_ns = 0;  // last modification, nanoseconds since 1970 (UTC)
  std::int64_t changed_ns = 0;   // last change of content or metadata (any write, rename,
                                 // link, chmod, chown), nanoseconds since 1970 (UTC)
  std::uint64_t allocated = 0;   // bytes of storage the file's data occupies (holes take none)
  std::uint32_t mode = 0;        // permission bits
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  // The mount the path reached the file through. A hard link reaches only within one mount, even
  // of one file system (a folder bind-mounted elsewhere is a second mount). Told by file_status
  // and OpenFolder::entry_status where the system tells it; none from other calls.
  std::optional<std::uint64_t> mount_id;
};

struct DirectoryEntry {
  std::string name;
  FileKind kind = FileKind::kOther;
};

Result<std::string> current_directory();

// The absolute path with every link, "." and ".." resolved; fails when the path does not exist
// or cannot be reached.
Result<std::string> canonical_path(std::string_view path);

// The metadata of `path`, of the link itself when `follow_links` is false, with its mount.
Result<FileStatus> file_status(std::string_view path, bool follow_links);

// The whole listing of a directory, without "." and "..", in the order the system gives. The
// listing is closed before this returns. Entry kinds come from the listing where it says. Fails
// with the system's error when any read of the listing fails, never with a part of it.
Result<std::vector<DirectoryEntry>> list_directory(std::string_view path);

// A folder held open, so that its entries are reached by their names without the system walking
// the folder's own path again for each one (for a file deep in a tree that walk is most of the
// cost of a stat or an open). Closed when dropped. Any number of threads may read the status of
// entries at once; listing changes the handle's position and is for one thread at a time.
class OpenFolder {
 public:
  // Fails with the system's error; ENOTDIR's when the path names anything but a folder.
  static Result<OpenFolder> open(std::string_view path);

  // The whole listing, as list_directory gives it.
  Result<std::vector<DirectoryEntry>> list();

  // The metadata of the entry `name` (one name, no slash), as file_status of the entry's path
  // answers it (its mount too: a file can be a mount point of its own).
  Result<FileStatus> entry_status(std::string_view name, bool follow_links) const;

 private:
  explicit OpenFolder(OwnedFd handle) : handle_(std::move(handle)) {}
  OwnedFd handle_;
  bool listed_ = false;
};

// The target text of a symbolic link, as stored.
Result<std::string> read_link(std::string_view path);

// The whole content of a (small) file.
Result<std::string> read_file(std::string_view path);

}  // namespace twinsift::platform
