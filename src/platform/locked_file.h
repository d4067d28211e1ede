// A file that its holder alone may use while it is open: it holds the file's exclusive advisory
// lock (one per open file, whole-file, released by the system when the file is closed, also when
// the process dies in any way). Others that honour the lock either take it or leave the file
// alone; nothing stops a process that ignores it.
//
// Meant for small files that record work in progress (journals): a file that somebody holds
// locked belongs to live work; one whose lock can be taken was left behind by a holder that is
// gone. Writes go to the end of the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/owned_fd.h"
#include "platform/result.h"

namespace twinsift::platform {

class LockedFile {
 public:
  // Creates the file `path` (private to the user) holding `first_bytes`, locked before the name
  // can be seen: it is made and locked under the name `path` + ".tmp", the bytes are written and
  // made durable, then it is renamed to `path` (the lock stays with the open file) and its folder
  // is synced so that the name survives a power loss. Fails with EEXIST's error when `path` or
  // the temporary name exists, with EWOULDBLOCK's when another process took the lock of the
  // temporary file before this one could (its settler; the file is then left to it). A ".tmp"
  // file whose lock can be taken is the leftover of a creator killed before the rename.
  static Result<LockedFile> create(std::string_view path, std::string_view first_bytes);

  // Opens the existing regular file `path` (a link there is refused) and tries to take its lock
  // without waiting. Nothing when another open file holds the lock, or when `path` no longer
  // names the file once locked (its holder removed it between this open and this lock).
  static Result<std::optional<LockedFile>> try_open(std::string_view path);

  // Closing the file (when the value goes) releases the lock; the file stays.

  const std::string& path() const { return path_; }

  // Writes all the bytes at the end of the file (interrupted and short writes are resumed). A
  // failure may leave a part of them written.
  Result<void> append(std::string_view bytes);
  // Makes everything appended so far durable (data and length, not other metadata).
  Result<void> sync();
  // The whole content, read through the open file.
  Result<std::string> read_all() const;
  // Removes the name and makes its removal durable (the folder synced), then closes the file
  // (releasing the lock), so that nobody can take the lock of the file while it still has its
  // name. The file is closed also when the removal fails; a failed sync answers its error with the
  // name already gone (a power cut may bring it back).
  Result<void> remove();

 private:
  LockedFile(OwnedFd handle, std::string path)
      : handle_(std::move(handle)), path_(std::move(path)) {}

  OwnedFd handle_;
  std::string path_;
};

}  // namespace twinsift::platform
