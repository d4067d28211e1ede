// For tests: a folder bind-mounted at another folder (`mount --bind`), as a user makes one folder
// appear at a second place. Both places show the same files, but the system counts them as two
// mounts: a hard link between them is refused even though they share one file system. Needs root.
#pragma once

#include <string>

#include "platform/result.h"

namespace twinsift::platform::testing {

class BindMount {
 public:
  // Mounts the existing folder `source` at the existing folder `target` (which may be `source`
  // itself: a folder bound onto itself becomes a mount of its own at the same path).
  static Result<BindMount> create(const std::string& source, const std::string& target);

  BindMount(BindMount&& other) noexcept;
  BindMount& operator=(BindMount&&) = delete;
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  // Unmounts it, detached from the tree at once when something still holds it open.
  ~BindMount();

  const std::string& target() const { return target_; }
  // Unmounts it now; nothing happens when it is not mounted any more.
  Result<void> unmount();
  // Makes this mount read-only or writable (`mount -o remount,bind,ro`); the file system below
  // and its other mounts keep theirs.
  Result<void> set_read_only(bool read_only);

 private:
  explicit BindMount(std::string target) : target_(std::move(target)) {}
  std::string target_;
  bool mounted_ = true;
};

}  // namespace twinsift::platform::testing
