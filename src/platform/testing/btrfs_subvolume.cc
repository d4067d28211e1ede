/*
 * Creates a btrfs subvolume by opening the parent folder and issuing BTRFS_IOC_SUBVOL_CREATE on
 * it, with the last path component as the new name.
 */
#include "platform/testing/btrfs_subvolume.h"

#include <fcntl.h>
#include <linux/btrfs.h>
#include <sys/ioctl.h>

#include <cstring>
#include <filesystem>

#include "platform/os_error.h"
#include "platform/owned_fd.h"

namespace twinsift::platform::testing {

Result<void> create_btrfs_subvolume(const std::string& path) {
  const std::filesystem::path target(path);
  const std::string parent = target.parent_path().string();
  const std::string name = target.filename().string();
  btrfs_ioctl_vol_args arguments{};
  // The name must leave room for the terminating zero that the zeroed arguments supply; an empty
  // name comes from a path ending in a separator, such as "a/b/".
  if (name.empty() || name.size() >= sizeof(arguments.name)) {
    return plain_error("not a subvolume name: " + path);
  }
  const OwnedFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return error_in_context(last_os_error(), "Could not open " + parent);
  std::memcpy(arguments.name, name.data(), name.size());
  if (::ioctl(folder.get(), BTRFS_IOC_SUBVOL_CREATE, &arguments) != 0) {
    return error_in_context(last_os_error(), "Could not create the subvolume " + path);
  }
  return {};
}

}  // namespace twinsift::platform::testing
