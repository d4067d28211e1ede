#include "platform/owned_fd.h"

#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace twinsift::platform {

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> OwnedFd::close() {
  const int fd = std::exchange(fd_, -1);
  if (fd < 0) return {};
  // After EINTR the descriptor is closed all the same on Linux: retrying could close another.
  if (::close(fd) != 0 && errno != EINTR) return last_os_error();
  return {};
}

}  // namespace twinsift::platform
