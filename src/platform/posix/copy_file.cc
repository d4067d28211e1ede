#include "platform/posix/copy_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/os_error.h"
#include "platform/owned_fd.h"
#include "platform/parent_folder.h"
#include "platform/posix/copy_contents.h"

namespace twinsift::platform {
namespace {

// Opens a regular file for reading; a pipe is refused without waiting for a writer.
Result<OwnedFd> open_regular_source(const std::string& path, struct stat& info) {
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return last_os_error();
  if (fstat(fd.get(), &info) != 0) return last_os_error();
  if (S_ISDIR(info.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(info.st_mode)) return plain_error("Not a regular file");
  return fd;
}

// The file a copy is written into. Where the file system allows, it has no name until it is
// complete and on disk, so a crash at any moment leaves nothing half-written at the target;
// elsewhere it is created at the target at once (never replacing anything) and removed again
// when the copy fails.
class CopyTarget {
 public:
  static Result<CopyTarget> create(const std::string& path) {
    // An early answer for the common case; publish() is what guarantees nothing is replaced.
    struct stat existing {};
    if (lstat(path.c_str(), &existing) == 0) return os_error(EEXIST);

    if (access("/proc/self/fd", X_OK) == 0) {
      OwnedFd unnamed(::open(std::string(parent_folder(path)).c_str(),
                             O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR));
      if (unnamed.valid()) return made(path, std::move(unnamed), /*named=*/false);
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return last_os_error();
    }
    OwnedFd named(::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY,
                         S_IRUSR | S_IWUSR));
    if (!named.valid()) return last_os_error();
    Result<CopyTarget> target = made(path, std::move(named), /*named=*/true);
    if (!target) (void)unlink(path.c_str());  // just made by O_EXCL, so it is ours
    return target;
  }

  CopyTarget(CopyTarget&& other) noexcept
      : path_(std::move(other.path_)),
        fd_(std::move(other.fd_)),
        named_(std::exchange(other.named_, false)),
        device_(other.device_),
        inode_(other.inode_),
        published_(other.published_) {}
  CopyTarget& operator=(CopyTarget&&) = delete;
  ~CopyTarget() {
    if (!published_) discard();
  }

  int fd() const { return fd_.get(); }

  // Makes the finished file appear at the path and its name durable.
  Result<void> publish() {
    if (!named_) {
      const std::string handle_path = "/proc/self/fd/" + std::to_string(fd_.get());
      if (linkat(AT_FDCWD, handle_path.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return last_os_error();
      }
      named_ = true;
    }
    if (Result<void> synced = sync_folder(); !synced) return synced;
    if (Result<void> closed = fd_.close(); !closed) return closed;
    published_ = true;
    return {};
  }

 private:
  CopyTarget(std::string path, OwnedFd fd, bool named, const struct stat& identity)
      : path_(std::move(path)),
        fd_(std::move(fd)),
        named_(named),
        device_(identity.st_dev),
        inode_(identity.st_ino) {}

  static Result<CopyTarget> made(const std::string& path, OwnedFd fd, bool named) {
    struct stat identity {};
    if (fstat(fd.get(), &identity) != 0) return last_os_error();
    return CopyTarget(path, std::move(fd), named, identity);
  }

  Result<void> sync_folder() const {
    // Best effort where the folder cannot be opened for reading (write and search rights are
    // enough to create a file in it); a file system that cannot sync folders says EINVAL.
    OwnedFd folder(
        ::open(std::string(parent_folder(path_)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return {};
    if (fsync(folder.get()) != 0 && errno != EINVAL) return last_os_error();
    return {};
  }

  // Removes the name only while it still leads to the file made here: something another program
  // put at the path in the meantime is never deleted.
  void discard() {
    if (!named_) return;
    struct stat at_path {};
    if (lstat(path_.c_str(), &at_path) == 0 && at_path.st_dev == device_ &&
        at_path.st_ino == inode_) {
      (void)unlink(path_.c_str());
    }
  }

  std::string path_;
  OwnedFd fd_;
  bool named_;
  dev_t device_;
  ino_t inode_;
  bool published_ = false;
};

}  // namespace

Result<void> copy_regular_file(const std::string& from, const std::string& to) {
  struct stat info {};
  Result<OwnedFd> source = open_regular_source(from, info);
  if (!source) return source.error();
  Result<CopyTarget> target = CopyTarget::create(to);
  if (!target) return target.error();

  const int fd = target->fd();
  if (Result<void> copied = copy_contents(source->get(), fd); !copied) return copied;
  if (fchmod(fd, info.st_mode & 07777) != 0) return last_os_error();
  const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
  if (futimens(fd, times) != 0) return last_os_error();
  // On disk before the name appears: a restore must never leave a short file behind a name
  // after a power loss.
  if (fsync(fd) != 0) return last_os_error();
  return target->publish();
}

}  // namespace twinsift::platform
