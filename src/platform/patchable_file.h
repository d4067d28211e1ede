// A data file (platform/data_file.h) opened to be changed in place: a few bytes written at an
// offset, the length set, the content synced, without writing the rest of a large file again;
// and read a piece at a time, to check which bytes it holds before it is changed.
// A change in place is not atomic; its caller makes it safe (a journal of what it writes, written
// and synced first, so that an interrupted change can be done again).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "platform/data_file.h"
#include "platform/owned_fd.h"
#include "platform/result.h"

namespace twinsift::platform {

// What an open file is now: written through, it changes every name it has.
struct PatchableStatus {
  DataFileIdentity identity;
  bool regular = false;  // a regular file, not a folder, pipe, socket or device
  std::uint64_t link_count = 0;
  bool owned_by_user = false;  // its owner is the user the program runs as
};

class PatchableFile {
 public:
  // Opens the file at `path` for reading and writing; a link at the name is refused with ELOOP's
  // error, never followed, and a missing file fails with ErrorKind::kNotFound.
  static Result<PatchableFile> open(std::string_view path);

  Result<PatchableStatus> status() const;
  // Reads the bytes from `offset` on into `into`, as many as fit; fewer only where the file
  // ends. Answers how many were read.
  Result<std::size_t> read_at(std::uint64_t offset, std::span<char> into) const;
  // Writes all of `bytes` at `offset`.
  Result<void> write_at(std::uint64_t offset, std::string_view bytes);
  // Makes the file `length` bytes long, cutting off or adding zeros at the end.
  Result<void> set_length(std::uint64_t length);
  // Makes its content and length durable.
  Result<void> sync();

 private:
  explicit PatchableFile(OwnedFd file) : file_(std::move(file)) {}
  OwnedFd file_;
};

}  // namespace twinsift::platform
