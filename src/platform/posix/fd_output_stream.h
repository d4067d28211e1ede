// An OutputStream on a file descriptor. The descriptor is closed on destruction only when the
// stream owns it.
#pragma once

#include <optional>

#include "platform/console.h"
#include "platform/owned_fd.h"

namespace twinsift::platform::posix {

class FdOutputStream final : public OutputStream {
 public:
  // `colour`: leave empty to decide from the descriptor and the environment.
  FdOutputStream(int fd, bool owns_fd, std::optional<bool> colour = std::nullopt);
  FdOutputStream(const FdOutputStream&) = delete;
  FdOutputStream& operator=(const FdOutputStream&) = delete;

  void write(std::string_view bytes) override;
  bool is_terminal() const override { return is_terminal_; }
  bool supports_colour() const override { return colour_; }
  unsigned columns() const override;

 private:
  int fd_;
  OwnedFd owned_;  // empty when the stream only borrows `fd_`
  bool is_terminal_;
  bool colour_;
};

}  // namespace twinsift::platform::posix
