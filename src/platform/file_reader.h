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

  // Asks the system to start reading `length` bytes from `offset` into memory and returns without
  // waiting for them, so that many reads of a slow disk can be in flight while few threads read.
  // Only a hint: never fails, and later reads give the same bytes whether or not it has finished.
  void advise_will_need(std::uint64_t offset, std::uint64_t length) const;

  // Whether every byte of the range, as far as the file reached when opened, is in memory
  // already, so that reading it would not wait for the disk. False where the system cannot tell.
  bool in_memory(std::uint64_t offset, std::uint64_t length) const;

  // The file's length when it was opened.
  std::uint64_t len_at_open() const { return len_at_open_; }

 private:
  explicit FileReader(OwnedFd handle) : handle_(std::move(handle)) {}
  OwnedFd handle_;
  std::uint64_t len_at_open_ = 0;
};

}  // namespace twinsift::platform
