// A file descriptor owned by one object and closed when it goes, for the POSIX implementation.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/os_error.h"
#include "platform/result.h"

namespace twinsift::platform {

class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&&) = delete;
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now so that a failure of the close (a late write error on some file systems) is seen.
  Result<void> close() {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) return last_os_error();
    return {};
  }

 private:
  int fd_;
};

}  // namespace twinsift::platform
