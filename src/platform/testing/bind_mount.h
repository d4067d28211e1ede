// For tests: a folder shown at a second place through a bind mount, as `mount --bind` makes it,
// which can be made read-only or writable at that place alone (`mount -o remount,bind,ro`) while
// the file system below stays as it is. Needs root.
#pragma once

#include <optional>
#include <string>

#include "platform/result.h"

namespace twinsift::platform::testing {

class BindMount {
 public:
  // Why this process cannot bind-mount, or nothing.
  static std::optional<std::string> missing_means();

  // Binds the existing folder `folder` at the existing folder `mount_point`.
  static Result<BindMount> create(const std::string& folder, const std::string& mount_point);

  // The bind moved from no longer owns the mount.
  BindMount(BindMount&& other) noexcept;
  BindMount& operator=(BindMount&&) = delete;
  // Unmounts the bind; the folder it showed is left as it is.
  ~BindMount();

  const std::string& mount_point() const { return mount_point_; }
  // Makes this mount point read-only or writable; other mounts of the file system keep theirs.
  Result<void> set_read_only(bool read_only);

 private:
  explicit BindMount(std::string mount_point) : mount_point_(std::move(mount_point)) {}

  std::string mount_point_;
  bool mounted_ = false;
};

}  // namespace twinsift::platform::testing
