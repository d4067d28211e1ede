// An open file descriptor owned by one object and closed when it goes: the one owner of the
// system's open files in the platform layer. Moving hands the descriptor over; an empty one
// (-1) owns nothing.
#pragma once

#include <utility>

#include "platform/result.h"

namespace twinsift::platform {

class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // Closes the descriptor held so far, then takes over the other's.
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now so that a failure of the close (a late write error on some file systems) is seen.
  // Afterwards the value is empty.
  Result<void> close();
  // Hands the descriptor to a new owner (such as a directory listing); the value is empty.
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

}  // namespace twinsift::platform
