// An open file for reading by position. Links are followed; only regular files are opened, so a
// pipe, socket or device handed over by mistake is refused instead of blocking or misbehaving.
// Other processes may read, write, rename and delete the file while it is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "platform/owned_fd.h"
#include "platform/result.h"

namespace twinsift::platform {

class FileReader {
 public:
  // Fails with the system's error; a directory with EISDIR's, any other non-regular file with an
  // Error of code 0.
  static Result<FileReader> open(std::string_view path);
  // The same checks for a file opened already (for reading, with O_NONBLOCK where it might be a
  // pipe); the reader owns it from now on.
  static Result<FileReader> adopt(OwnedFd handle);

  // Reads up to buffer.size() bytes starting at `offset`; the count read, 0 at end of file.
  // Interrupted reads are retried. Short counts are possible before the end.
  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::byte> buffer) const;

  // A hint that the whole file will be read front to back; never fails.
  void advise_sequential() const;

  // The file's length when it was opened.
  std::uint64_t len_at_open() const { return len_at_open_; }

 private:
  explicit FileReader(OwnedFd handle) : handle_(std::move(handle)) {}
  OwnedFd handle_;
  std::uint64_t len_at_open_ = 0;
};

}  // namespace twinsift::platform
