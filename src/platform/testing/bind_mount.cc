#include "platform/testing/bind_mount.h"

#include <sys/mount.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/os_error.h"

namespace twinsift::platform::testing {

std::optional<std::string> BindMount::missing_means() {
  if (geteuid() != 0) return "bind-mounting a folder needs root";
  return std::nullopt;
}

Result<BindMount> BindMount::create(const std::string& folder, const std::string& mount_point) {
  BindMount bind(mount_point);
  if (::mount(folder.c_str(), mount_point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return error_in_context(last_os_error(),
                            fmt::format("cannot bind {} at {}", folder, mount_point));
  }
  bind.mounted_ = true;
  return bind;
}

BindMount::BindMount(BindMount&& other) noexcept
    : mount_point_(std::move(other.mount_point_)), mounted_(std::exchange(other.mounted_, false)) {}

BindMount::~BindMount() {
  if (!mounted_) return;
  // A child that was just killed may hold a file there for a moment longer; a mount that stays
  // busy is detached lazily, so no test leaves it behind.
  for (int attempt = 0; umount2(mount_point_.c_str(), 0) != 0; ++attempt) {
    if (errno != EBUSY || attempt == 50) {
      (void)umount2(mount_point_.c_str(), MNT_DETACH);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Result<void> BindMount::set_read_only(bool read_only) {
  // With MS_BIND a remount changes the flags of this mount point only, never the file system's.
  const unsigned long flags = MS_REMOUNT | MS_BIND | (read_only ? MS_RDONLY : 0);
  if (::mount(nullptr, mount_point_.c_str(), nullptr, flags, nullptr) != 0) {
    return error_in_context(last_os_error(), fmt::format("cannot remount {} {}", mount_point_,
                                                         read_only ? "read-only" : "writable"));
  }
  return {};
}

}  // namespace twinsift::platform::testing
