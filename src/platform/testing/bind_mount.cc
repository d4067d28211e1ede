/*
 * Makes and removes Linux bind mounts with mount and umount2. A BindMount owns one mount at
 * target_ while mounted_ is true, and its destructor undoes whatever unmount() did not.
 */
#include "platform/testing/bind_mount.h"

#include <sys/mount.h>

#include <utility>

#include "platform/os_error.h"

namespace twinsift::platform::testing {

Result<BindMount> BindMount::create(const std::string& source, const std::string& target) {
  if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return error_in_context(last_os_error(), "cannot bind " + source + " at " + target);
  }
  return BindMount(target);
}

// The moved-from value is left with mounted_ false, so only the new owner unmounts.
BindMount::BindMount(BindMount&& other) noexcept
    : target_(std::move(other.target_)), mounted_(std::exchange(other.mounted_, false)) {}

BindMount::~BindMount() {
  // A plain unmount fails while the mount is busy; detaching then takes it out of the tree at
  // once.
  if (mounted_ && !unmount()) (void)::umount2(target_.c_str(), MNT_DETACH);
}

Result<void> BindMount::unmount() {
  if (!mounted_) return {};
  if (::umount2(target_.c_str(), 0) != 0) {
    return error_in_context(last_os_error(), "cannot unmount " + target_);
  }
  // Cleared only on success, so after a failed unmount the destructor tries again.
  mounted_ = false;
  return {};
}

Result<void> BindMount::set_read_only(bool read_only) {
  // With MS_BIND a remount changes the flags of this mount only, never the file system's.
  const unsigned long flags = MS_REMOUNT | MS_BIND | (read_only ? MS_RDONLY : 0);
  if (::mount(nullptr, target_.c_str(), nullptr, flags, nullptr) != 0) {
    return error_in_context(last_os_error(), std::string("cannot remount ") + target_ +
                                                 (read_only ? " read-only" : " writable"));
  }
  return {};
}

}  // namespace twinsift::platform::testing
