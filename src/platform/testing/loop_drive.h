// For tests: a drive of a test's own, an image file holding a file system, mounted through a loop
// device, which can be taken out and put back under another device number, as a USB drive
// plugged into another port or a loop or LVM device attached anew come back. Needs root, the
// kernel's loop devices and the file system's mkfs tool; a drive mounted through its FUSE driver
// (NTFS through ntfs-3g, exFAT through exfat-fuse, as desktops mount such disks) needs that
// driver and /dev/fuse instead of the kernel's own driver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/owned_fd.h"
#include "platform/result.h"

namespace twinsift::platform::testing {

// A loop device bound to an image file, unbound when the value goes.
class LoopDevice {
 public:
  // Binds `image` to a free loop device.
  static Result<LoopDevice> attach(const std::string& image);

  LoopDevice(LoopDevice&&) noexcept = default;
  LoopDevice& operator=(LoopDevice&&) = delete;
  ~LoopDevice();

  int number() const { return number_; }
  std::string path() const;
  Result<void> detach();

 private:
  LoopDevice(int number, OwnedFd device) : number_(number), device_(std::move(device)) {}
  int number_ = -1;
  OwnedFd device_;
};

// Who mounts the drive's file system.
enum class Driver : std::uint8_t {
  kKernel,  // the kernel's driver of that name
  kFuse,    // its FUSE driver: ntfs-3g for "ntfs", mount.exfat-fuse for "exfat"; type "fuseblk"
};

class LoopDrive {
 public:
  // Why this machine cannot make a drive of `file_system` ("xfs", "ext4", "ntfs", "exfat")
  // mounted by `driver`, or nothing.
  static std::optional<std::string> missing_means(std::string_view file_system,
                                                  Driver driver = Driver::kKernel);

  // Makes a sparse image of `bytes` in the existing folder `folder`, makes the file system on it
  // with mkfs.<file_system>, and mounts it at `folder`/mnt through `driver`.
  static Result<LoopDrive> create(const std::string& folder, std::string_view file_system,
                                  std::uint64_t bytes, Driver driver = Driver::kKernel);

  // The drive moved from no longer owns the mount.
  LoopDrive(LoopDrive&& other) noexcept;
  LoopDrive& operator=(LoopDrive&&) = delete;
  // Unmounts the drive and frees its loop device.
  ~LoopDrive();

  const std::string& mount_point() const { return mount_point_; }
  // The loop device's node, "/dev/loopN".
  std::string device_path() const { return device_->path(); }
  // Unmounts the drive, frees its loop device, and mounts the image again through a loop device
  // of another number (others are held by a spare image meanwhile, as other drives would hold
  // them).
  Result<void> attach_anew();
  // Remounts the drive's file system read-only, as a disk with errors is remounted: every mount
  // of it, binds included, can then only be read.
  Result<void> remount_read_only();

 private:
  LoopDrive(std::string folder, std::string file_system, Driver driver)
      : folder_(std::move(folder)),
        file_system_(std::move(file_system)),
        driver_(driver),
        mount_point_(folder_ + "/mnt") {}
  Result<void> mount();
  Result<void> unmount();

  std::string folder_;
  std::string file_system_;
  Driver driver_ = Driver::kKernel;
  std::string mount_point_;
  std::optional<LoopDevice> device_;
  bool mounted_ = false;
};

}  // namespace twinsift::platform::testing
