// A file open for appending: every write goes to the end of the file as it is at that moment,
// also when other writers append meanwhile, and reaches the system at once (nothing is kept in
// the process), so a crash of the process loses no write that has returned. Links are followed.
#pragma once

#include <string_view>
#include <utility>

#include "platform/owned_fd.h"
#include "platform/result.h"

namespace twinsift::platform {

class AppendFile {
 public:
  // Opens `path` for appending, creating it (private to the user) when it is missing. Fails with
  // the system's error, EISDIR's for a folder.
  static Result<AppendFile> open(std::string_view path);

  // Writes all the bytes at the end of the file in one system call where the system allows
  // (interrupted and short writes are resumed). A failure may leave a part of them written.
  // Safe to call from several threads at once.
  Result<void> append(std::string_view bytes) const;
  // Makes everything appended so far durable (data and length).
  Result<void> sync() const;

 private:
  explicit AppendFile(OwnedFd handle) : handle_(std::move(handle)) {}
  OwnedFd handle_;
};

}  // namespace twinsift::platform
