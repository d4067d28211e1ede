// How many bytes the file system holding a path has in all, and how many of them this process
// could still fill. The figures are the system's own at the moment of the call; other writers
// change them at any time, so they serve for display, never for deciding whether a write fits.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/result.h"

namespace twinsift::platform {

struct SpaceInfo {
  std::uint64_t available = 0;  // free bytes open to unprivileged users (reserved blocks left out)
  std::uint64_t total = 0;      // the file system's size in bytes

  friend bool operator==(const SpaceInfo&, const SpaceInfo&) = default;
};

// Fails with the system's error when the path cannot be reached or its file system cannot say.
Result<SpaceInfo> file_system_space(std::string_view path);

}  // namespace twinsift::platform
