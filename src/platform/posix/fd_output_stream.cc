/*
 * Writes every byte to a descriptor unless a write fails, and reports terminal status, colour and
 * width.
 */
#include "platform/posix/fd_output_stream.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace twinsift::platform::posix {
namespace {

bool environment_allows_colour() {
  const char* no_colour = std::getenv("NO_COLOR");
  // Any non-empty NO_COLOR turns colour off; otherwise TERM must be set and not "dumb".
  if (no_colour != nullptr && no_colour[0] != '\0') return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace

FdOutputStream::FdOutputStream(int fd, bool owns_fd, std::optional<bool> colour)
    : fd_(fd), owned_(owns_fd ? fd : -1), is_terminal_(fd >= 0 && isatty(fd) == 1) {
  // A colour choice passed in wins; only an unset one consults the terminal and the environment.
  colour_ = colour.value_or(is_terminal_ && environment_allows_colour());
}

void FdOutputStream::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // closed or absent stream: the output is dropped
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

unsigned FdOutputStream::columns() const {
  if (!is_terminal_) return 0;
  struct winsize size {};
  // 0 means the width is unknown, either because the descriptor is not a terminal or because the
  // query failed.
  if (ioctl(fd_, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace twinsift::platform::posix
