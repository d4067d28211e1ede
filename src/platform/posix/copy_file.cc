#include "platform/posix/copy_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/os_error.h"
#include "platform/posix/access_lists.h"
#include "platform/posix/copy_contents.h"
#include "platform/posix/move_by_link.h"
#include "platform/posix/stat_conversion.h"
#include "platform/posix/user_attributes.h"

namespace twinsift::platform {
namespace {

// What the new file is given, read from the source's descriptor.
struct SourceMetadata {
  struct stat info {};
  std::vector<std::uint8_t> access_acl;
  UserAttributes attributes;
};

Result<SourceMetadata> read_source(int fd) {
  SourceMetadata source;
  if (fstat(fd, &source.info) != 0) return last_os_error();
  if (S_ISDIR(source.info.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(source.info.st_mode)) return plain_error("Not a regular file");
  Result<std::vector<std::uint8_t>> acl = read_access_acl(fd);
  if (!acl) return error_in_context(acl.error(), "Could not read the access list of the original");
  source.access_acl = std::move(*acl);
  Result<UserAttributes> attributes = read_user_attributes(fd);
  if (!attributes) {
    return error_in_context(attributes.error(),
                            "Could not read the extended attributes of the original");
  }
  source.attributes = std::move(*attributes);
  return source;
}

Error failed_step(std::string_view step) { return error_in_context(last_os_error(), step); }

// Everything but the content, given through the descriptor of the file before it has a name.
Result<void> give_metadata(int fd, const SourceMetadata& source,
                           std::optional<std::int64_t> modified_ns) {
  struct stat made {};
  if (fstat(fd, &made) != 0) return last_os_error();
  // Owner first, as the system may clear mode bits when it changes; only where it differs, so
  // that an ordinary user whose new file already has the right owner and group is not refused.
  if (made.st_uid != source.info.st_uid || made.st_gid != source.info.st_gid) {
    if (fchown(fd, source.info.st_uid, source.info.st_gid) != 0) {
      return failed_step("Could not give the new file the owner and group of the original");
    }
  }
  // Before the mode: writing attributes needs write access, which the original's bits may deny.
  if (Result<void> set = write_user_attributes(fd, source.attributes); !set) {
    return error_in_context(set.error(),
                            "Could not give the new file the extended attributes of the original");
  }
  if (fchmod(fd, source.info.st_mode & 07777) != 0) {
    return failed_step("Could not give the new file the permission bits of the original");
  }
  // After the mode, as the list carries the group class bits itself; always, also when the
  // original has none: the new file may have inherited entries from its folder's default list.
  if (Result<void> set = write_access_acl(fd, source.access_acl); !set) {
    return error_in_context(set.error(),
                            "Could not give the new file the access list of the original");
  }
  const struct timespec modified =
      modified_ns ? timespec_from_ns(*modified_ns) : source.info.st_mtim;
  const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
  if (futimens(fd, times) != 0) {
    return failed_step("Could not give the new file its modification time");
  }
  return {};
}

// The file a copy is written into. It has no name at the target until it is complete and on
// disk, so a crash or a power cut at any moment leaves nothing half-written there: where the file
// system allows, it has no name at all until then; elsewhere (FUSE drives such as ntfs-3g) it is
// written under a hidden name of its own in the target's folder and moved to the target at the
// end, never replacing anything. It is removed again when the copy fails.
class CopyTarget {
 public:
  static Result<CopyTarget> create(const PathAnchor& to) {
    // An early answer for the common case; publish() is what guarantees nothing is replaced.
    struct stat existing {};
    if (fstatat(to.dirfd(), to.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
      return os_error(EEXIST);
    }

    if (access("/proc/self/fd", X_OK) == 0) {
      OwnedFd unnamed(::openat(to.dirfd(), to.folder_name.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
                               S_IRUSR | S_IWUSR));
      if (unnamed.valid()) return made(to, std::move(unnamed), std::nullopt);
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return last_os_error();
    }
    const std::string temporary = temporary_name();
    OwnedFd named(::openat(to.dirfd(), temporary.c_str(),
                           O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY, S_IRUSR | S_IWUSR));
    if (!named.valid()) return last_os_error();
    Result<CopyTarget> target = made(to, std::move(named), temporary);
    if (!target) (void)unlinkat(to.dirfd(), temporary.c_str(), 0);  // just made by O_EXCL: ours
    return target;
  }

  CopyTarget(CopyTarget&& other) noexcept
      : to_(other.to_),
        fd_(std::move(other.fd_)),
        named_(std::exchange(other.named_, false)),
        temporary_(std::move(other.temporary_)),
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
    if (temporary_) {
      if (Result<void> moved = move_without_replacing_at(to_.dirfd(), temporary_->c_str(),
                                                         to_.dirfd(), to_.name.c_str());
          !moved) {
        return moved;
      }
      temporary_.reset();
    } else if (!named_) {
      const std::string handle_path = "/proc/self/fd/" + std::to_string(fd_.get());
      if (linkat(AT_FDCWD, handle_path.c_str(), to_.dirfd(), to_.name.c_str(), AT_SYMLINK_FOLLOW) !=
          0) {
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
  // `temporary`: the hidden name the file was made under; none for a file made without a name.
  CopyTarget(const PathAnchor& to, OwnedFd fd, std::optional<std::string> temporary,
             const struct stat& identity)
      : to_(to),
        fd_(std::move(fd)),
        named_(temporary.has_value()),
        temporary_(std::move(temporary)),
        device_(identity.st_dev),
        inode_(identity.st_ino) {}

  static Result<CopyTarget> made(const PathAnchor& to, OwnedFd fd,
                                 std::optional<std::string> temporary) {
    struct stat identity {};
    if (fstat(fd.get(), &identity) != 0) return last_os_error();
    return CopyTarget(to, std::move(fd), std::move(temporary), identity);
  }

  // Hidden (a scan never enters it) and short (whatever the target's length), unique to this
  // process and call.
  static std::string temporary_name() {
    static std::atomic<std::uint64_t> counter{0};
    return ".twinsift-copy-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
  }

  Result<void> sync_folder() const {
    // Best effort where the folder cannot be opened for reading (write and search rights are
    // enough to create a file in it); a file system that cannot sync folders says EINVAL.
    OwnedFd folder(
        ::openat(to_.dirfd(), to_.folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return {};
    if (fsync(folder.get()) != 0 && errno != EINVAL) return last_os_error();
    return {};
  }

  // Removes the name only while it still leads to the file made here: something another program
  // put at the path in the meantime is never deleted.
  void discard() {
    if (!named_) return;
    const char* name = temporary_ ? temporary_->c_str() : to_.name.c_str();
    struct stat at_path {};
    if (fstatat(to_.dirfd(), name, &at_path, AT_SYMLINK_NOFOLLOW) == 0 &&
        at_path.st_dev == device_ && at_path.st_ino == inode_) {
      (void)unlinkat(to_.dirfd(), name, 0);
    }
  }

  const PathAnchor& to_;
  OwnedFd fd_;
  bool named_;
  std::optional<std::string> temporary_;  // the name it has until it is published
  dev_t device_;
  ino_t inode_;
  bool published_ = false;
};

}  // namespace

Result<void> copy_regular_file(OwnedFd source, const PathAnchor& to,
                               std::optional<std::int64_t> modified_ns) {
  Result<SourceMetadata> metadata = read_source(source.get());
  if (!metadata) return metadata.error();
  Result<CopyTarget> target = CopyTarget::create(to);
  if (!target) return target.error();

  const int fd = target->fd();
  if (Result<void> copied = copy_contents(source.get(), fd); !copied) return copied;
  if (Result<void> given = give_metadata(fd, *metadata, modified_ns); !given) return given;
  // On disk before the name appears: a restore must never leave a short file behind a name
  // after a power loss.
  if (fsync(fd) != 0) return last_os_error();
  return target->publish();
}

}  // namespace twinsift::platform
