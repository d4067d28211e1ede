/*
 * Builds and runs throwaway drives for tests. LoopDrive::create makes a sparse image, formats it
 * by running the file system's mkfs tool through run_tool, binds it to a free loop device through
 * LoopDevice::attach, and mounts it with mount(2) or by running the FUSE driver. A LoopDrive owns
 * an optional LoopDevice and a mounted_ flag, and every teardown unmounts before the device is
 * unbound. attach_anew frees the device and binds the image again while spare bindings hold the
 * freed numbers. missing_means checks the same things create needs, so a test can skip with a
 * reason.
 */
#include "platform/testing/loop_drive.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/os_error.h"
#include "platform/testing/sparse_files.h"

namespace twinsift::platform::testing {
namespace {

namespace fs = std::filesystem;

// The mkfs tools live in sbin, which a non-login PATH may lack.
std::optional<std::string> tool_path(std::string_view tool) {
  // The sbin folders come first, and the first executable found wins, so "/usr/sbin/mkfs.xfs" is
  // taken over "/sbin/mkfs.xfs".
  for (const char* folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    const std::string path = fmt::format("{}/{}", folder, tool);
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return std::nullopt;
}

// No error is reported: a file that cannot be opened reads as empty text.
std::string whole_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool kernel_knows(std::string_view file_system) {
  // /proc/filesystems has one type per line, some after a "nodev" column; comparing whole words
  // matches "xfs" but never a longer name that merely contains it.
  std::istringstream known(whole_text("/proc/filesystems"));
  for (std::string word; known >> word;) {
    if (word == file_system) return true;
  }
  // A module not loaded yet is loaded by the first mount.
  utsname name{};
  if (uname(&name) != 0) return false;
  std::error_code error;
  const fs::path modules = fs::path("/lib/modules") / name.release;
  // Any iteration error, a missing modules folder included, ends the search and answers false.
  for (fs::recursive_directory_iterator it(modules, error), end; !error && it != end;
       it.increment(error)) {
    // A prefix match also finds compressed modules such as "xfs.ko.xz" or "xfs.ko.zst".
    if (it->path().filename().string().starts_with(std::string(file_system) + ".ko")) return true;
  }
  return false;
}

// Runs `program` with `arguments`, its output to `log`; fails with that output unless it ends
// with status 0.
Result<void> run_tool(const std::string& program, std::vector<std::string> arguments,
                      const std::string& log) {
  // argv[0] is the program's own path.
  arguments.insert(arguments.begin(), program);
  std::vector<char*> argv;
  // The pointers point into `arguments`, which lives until run_tool returns, past the spawn.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Input from /dev/null, so a tool that asks a question reads end of input instead of waiting
  // forever.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The dup2 runs after the open, so stderr joins stdout in the log that the failure message reads
  // back.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // The child gets no PATH, which is why tool_path answers absolute paths.
  char* no_environment[] = {nullptr};
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), no_environment);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn answers its error number instead of setting errno.
  if (spawned != 0) return os_error(spawned, fmt::format("cannot start {}", program));
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return last_os_error();
  }
  // A tool killed by a signal counts as a failure too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return plain_error(fmt::format("{} failed: {}", program, whole_text(log)));
  }
  return {};
}

// The FUSE driver that mounts `file_system`, by the name its package installs.
std::optional<std::string_view> fuse_driver(std::string_view file_system) {
  if (file_system == "ntfs") return "ntfs-3g";
  if (file_system == "exfat") return "mount.exfat-fuse";
  return std::nullopt;
}

// Each mkfs tool's way to format an image file quietly without asking.
std::vector<std::string> mkfs_arguments(std::string_view file_system, const std::string& image) {
  // mkfs.ext4 asks before it formats a regular file unless forced; mkfs.xfs does not ask.
  if (file_system == "ext4") return {"-F", "-q", image};
  // mkfs.ntfs refuses a regular file unless forced, and without -Q writes every sector.
  if (file_system == "ntfs") return {"-F", "-Q", "-q", image};
  // mkfs.exfat has no quiet mode; its words go to the log.
  if (file_system == "exfat") return {image};
  // The default, taken by "xfs" among others.
  return {"-q", image};
}

}  // namespace

// The image is opened read-write once, before the loop. Each attempt asks for a free number, opens
// its node and binds the image; EBUSY means another process bound that number in between, so the
// loop asks again, up to 16 times.
Result<LoopDevice> LoopDevice::attach(const std::string& image) {
  const OwnedFd control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
  if (!control.valid()) return last_os_error();
  const OwnedFd backing(::open(image.c_str(), O_RDWR | O_CLOEXEC));
  if (!backing.valid()) return last_os_error();
  // Another process may take the free device between the question and the binding.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int number = ioctl(control.get(), LOOP_CTL_GET_FREE);
    if (number < 0) return last_os_error();
    const std::string path = fmt::format("/dev/loop{}", number);
    OwnedFd device(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!device.valid()) {
      return error_in_context(last_os_error(), fmt::format("cannot open {}", path));
    }
    // The binding keeps the image open in the kernel, so `backing` may close when attach returns.
    if (ioctl(device.get(), LOOP_SET_FD, backing.get()) == 0) {
      return LoopDevice(number, std::move(device));
    }
    if (errno != EBUSY) return last_os_error();
  }
  return os_error(EBUSY, "every free loop device was taken meanwhile");
}

// A destructor cannot report, so a failed detach is dropped.
LoopDevice::~LoopDevice() { (void)detach(); }

std::string LoopDevice::path() const { return fmt::format("/dev/loop{}", number_); }

Result<void> LoopDevice::detach() {
  // Without a valid descriptor there is nothing to unbind, so a second detach answers success.
  if (!device_.valid()) return {};
  // The descriptor is closed only once unbinding succeeded, so a failed unbind can be tried again.
  if (ioctl(device_.get(), LOOP_CLR_FD, 0) != 0) return last_os_error();
  return device_.close();
}

// The checks run in order and the first lack found is the answer: root, loop devices, mkfs, then
// either the FUSE driver, /dev/fuse and the fuse module, or the kernel's own driver.
std::optional<std::string> LoopDrive::missing_means(std::string_view file_system, Driver driver) {
  if (geteuid() != 0) return "mounting a drive image needs root";
  if (access("/dev/loop-control", F_OK) != 0) return "this system has no loop devices";
  if (!tool_path(fmt::format("mkfs.{}", file_system))) {
    return fmt::format("mkfs.{} is missing", file_system);
  }
  if (driver == Driver::kFuse) {
    const std::optional<std::string_view> mounter = fuse_driver(file_system);
    if (!mounter) return fmt::format("no FUSE driver of {} is known here", file_system);
    if (!tool_path(*mounter)) return fmt::format("{} is missing", *mounter);
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "this system has no /dev/fuse";
    if (!kernel_knows("fuse")) return "this kernel has no FUSE";
    return std::nullopt;
  }
  if (!kernel_knows(file_system)) return fmt::format("this kernel cannot mount {}", file_system);
  return std::nullopt;
}

Result<LoopDrive> LoopDrive::create(const std::string& folder, std::string_view file_system,
                                    std::uint64_t bytes, Driver driver) {
  // The drive exists before any step, so a failure after the device was bound still has its
  // destructor unbind it; the image and mount folder stay behind.
  LoopDrive drive(folder, std::string(file_system), driver);
  const std::string image = folder + "/drive.img";
  // The image is created exclusively, so `folder` must not hold a drive.img yet.
  if (Result<void> made = make_sparse_file(image, bytes, {}); !made) return made.error();
  const std::optional<std::string> mkfs = tool_path(fmt::format("mkfs.{}", file_system));
  if (!mkfs) return plain_error(fmt::format("mkfs.{} is missing", file_system));
  if (Result<void> formatted =
          run_tool(*mkfs, mkfs_arguments(file_system, image), folder + "/mkfs.log");
      !formatted) {
    return formatted.error();
  }
  // An existing mnt folder makes create fail with EEXIST.
  if (mkdir(drive.mount_point_.c_str(), 0755) != 0) return last_os_error();
  Result<LoopDevice> device = LoopDevice::attach(image);
  if (!device) return device.error();
  drive.device_.emplace(std::move(*device));
  if (Result<void> mounted = drive.mount(); !mounted) return mounted.error();
  // Returned by move; the moved-from drive has no mount and no device, so its destructor undoes
  // nothing.
  return drive;
}

LoopDrive::LoopDrive(LoopDrive&& other) noexcept
    : folder_(std::move(other.folder_)),
      file_system_(std::move(other.file_system_)),
      driver_(other.driver_),
      mount_point_(std::move(other.mount_point_)),
      device_(std::move(other.device_)),
      mounted_(std::exchange(other.mounted_, false)) {
  // Leaves `other` with no device at all, not a moved-from one, so its destructor has nothing to
  // unbind.
  other.device_.reset();
}

// The mount goes first; then destroying the LoopDevice unbinds it.
LoopDrive::~LoopDrive() {
  (void)unmount();
  device_.reset();
}

Result<void> LoopDrive::mount() {
  if (driver_ == Driver::kFuse) {
    // The driver answers once the file system is mounted, its daemon staying behind; as root on
    // a block device it mounts as "fuseblk", whose unmount waits for the daemon to finish.
    const std::optional<std::string_view> mounter = fuse_driver(file_system_);
    // No driver name for this type means no program to run.
    const std::optional<std::string> program = mounter ? tool_path(*mounter) : std::nullopt;
    if (!program) return plain_error(fmt::format("no FUSE driver of {} here", file_system_));
    if (Result<void> mounted =
            run_tool(*program, {device_->path(), mount_point_}, folder_ + "/mount.log");
        !mounted) {
      return error_in_context(mounted.error(),
                              fmt::format("cannot mount {} at {}", device_->path(), mount_point_));
    }
    mounted_ = true;
    return {};
  }
  // No flags and no options: a read-write mount of the type by its own name.
  if (::mount(device_->path().c_str(), mount_point_.c_str(), file_system_.c_str(), 0, nullptr) !=
      0) {
    return error_in_context(last_os_error(),
                            fmt::format("cannot mount {} at {}", device_->path(), mount_point_));
  }
  mounted_ = true;
  return {};
}

// EBUSY is retried every 20 ms: the first call and 50 retries, about a second of waiting in all.
// Any other error fails at once.
Result<void> LoopDrive::unmount() {
  if (!mounted_) return {};
  // A child that was just killed may hold a file there for a moment longer.
  for (int attempt = 0; umount2(mount_point_.c_str(), 0) != 0; ++attempt) {
    if (errno != EBUSY || attempt == 50) {
      return error_in_context(last_os_error(), fmt::format("cannot unmount {}", mount_point_));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  mounted_ = false;
  return {};
}

Result<void> LoopDrive::remount_read_only() {
  // MS_REMOUNT changes the mounted file system itself rather than one mount of it, which is why
  // bind mounts turn read-only as well.
  if (::mount(nullptr, mount_point_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    return error_in_context(last_os_error(),
                            fmt::format("cannot remount {} read-only", mount_point_));
  }
  return {};
}

// Example: the drive was on loop3. After freeing it, the spare is bound first and most likely
// takes 3, so drive.img gets another number, say 4. Should drive.img still get 3, that binding is
// dropped and the loop binds one more spare, up to 8 times.
Result<void> LoopDrive::attach_anew() {
  const int before = device_->number();
  if (Result<void> unmounted = unmount(); !unmounted) return unmounted.error();
  if (Result<void> detached = device_->detach(); !detached) return detached.error();
  device_.reset();
  // The freed number goes to the spare first; should another process free it again meanwhile,
  // the spare takes it too.
  const std::string spare = folder_ + "/spare.img";
  // The 1 MiB spare image is kept and reused by later calls.
  if (!fs::exists(spare)) {
    if (Result<void> made = make_sparse_file(spare, 1024 * 1024, {}); !made) return made.error();
  }
  // The spares stay bound until this function returns, past the drive's binding; their destructors
  // then unbind them.
  std::vector<LoopDevice> spares;
  for (int attempt = 0; attempt < 8 && !device_; ++attempt) {
    Result<LoopDevice> held = LoopDevice::attach(spare);
    if (!held) return held.error();
    spares.push_back(std::move(*held));
    Result<LoopDevice> device = LoopDevice::attach(folder_ + "/drive.img");
    if (!device) return device.error();
    // A binding that got the old number is destroyed at the end of the iteration, freeing that
    // number for the next spare.
    if (device->number() != before) device_.emplace(std::move(*device));
  }
  if (!device_) return plain_error(fmt::format("loop device {} came back every time", before));
  // Mounted again the same way as at creation, now through the new device.
  return mount();
}

}  // namespace twinsift::platform::testing
