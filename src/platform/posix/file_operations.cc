#include "platform/file_operations.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_reader.h"
#include "platform/os_error.h"
#include "platform/owned_fd.h"
#include "platform/posix/access_lists.h"
#include "platform/posix/copy_file.h"
#include "platform/posix/move_by_link.h"
#include "platform/posix/os_path.h"
#include "platform/posix/path_anchor.h"
#include "platform/posix/same_content.h"
#include "platform/posix/stat_conversion.h"
#include "platform/posix/user_attributes.h"
#include "platform/posix/volume_id.h"

namespace twinsift::platform {
namespace {

// The metadata of `name` in `folder` (statx's terms; "" with AT_EMPTY_PATH: `folder` itself)
// asked of its file system now. Every decision about users' files is made on it: a FUSE drive
// (ntfs-3g) is asked again instead of being answered from the kernel's copy of its last answer.
Result<FileStatus> fresh_status(int folder, const char* name, int flags) {
  struct statx info {};
  if (::statx(folder, name, flags | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &info) == 0) {
    return status_from_statx(info);
  }
  if (errno != ENOSYS) return last_os_error();
  // A kernel without statx has no attribute cache to bypass either.
  struct stat old {};
  if (fstatat(folder, name, &old, flags) != 0) return last_os_error();
  return status_from_stat(old);
}

class DescriptorHeldFile final : public HeldFile {
 public:
  explicit DescriptorHeldFile(OwnedFd fd) : fd_(std::move(fd)) {}
  Result<FileStatus> status() override { return fresh_status(fd_.get(), "", AT_EMPTY_PATH); }

 private:
  OwnedFd fd_;
};

// The signal the system sends a lease holder when another open breaks its lease. By default
// that is SIGIO, which ends the program; a real-time signal of its own, caught by a handler
// that does nothing, tells the break to no one but the lease itself (F_GETLEASE).
int lease_signal() { return SIGRTMIN + 7; }

void ignore_lease_break(int) {}

void catch_lease_signal_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (sigaction(lease_signal(), nullptr, &current) != 0) return;
    // A handler someone else installed already keeps the signal from ending the program.
    if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO) != 0) return;
    struct sigaction handler {};
    handler.sa_handler = ignore_lease_break;
    sigemptyset(&handler.sa_mask);
    // Calls the signal interrupts go on by themselves.
    handler.sa_flags = SA_RESTART;
    (void)sigaction(lease_signal(), &handler, nullptr);
  });
}

class LeasedDescriptor final : public LeasedFile {
 public:
  explicit LeasedDescriptor(OwnedFd fd) : fd_(std::move(fd)) {}
  // Released before the descriptor closes, so that an opener waiting for it goes on at once.
  ~LeasedDescriptor() override { (void)fcntl(fd_.get(), F_SETLEASE, F_UNLCK); }

  Result<FileStatus> status() override { return fresh_status(fd_.get(), "", AT_EMPTY_PATH); }

  Result<bool> broken() override {
    // A break in progress already answers what the lease is being cut down to; a lease whose
    // break time ran out is gone.
    const int kind = fcntl(fd_.get(), F_GETLEASE);
    if (kind < 0) return last_os_error();
    return kind != F_WRLCK;
  }

 private:
  OwnedFd fd_;
};

// A descriptor of the entry a path names, for the calls that take a path: its /proc name leads
// to that very file whatever happens to the path's names meanwhile.
struct ReachedEntry {
  OwnedFd handle;    // empty for the native operations, which use the path as given
  std::string path;  // the path to give the system's call
};

// Both sets of operations: the native ones follow links as the system does; the confined ones
// reach every entry through folders opened without following a link, and refuse a link at the
// end of a path (see file_operations.h). Only how a path is reached differs.
class PosixFileOperations final : public FileOperations {
 public:
  explicit PosixFileOperations(bool confined) : confined_(confined) {}

  Result<std::string> resolve(std::string_view path) override { return told(resolved(path)); }

  Result<FileStatus> status(std::string_view path) override {
    return told(stat_of(path, /*entry=*/false));
  }

  Result<FileStatus> entry_status(std::string_view path) override {
    return told(stat_of(path, /*entry=*/true));
  }

  Result<FileMount> mount_of(std::string_view path) override { return told(mount(path)); }

  Result<std::unique_ptr<HeldFile>> hold(std::string_view path) override {
    // O_PATH needs no right to read the file and never blocks on a pipe.
    Result<OwnedFd> fd = open_entry(path, O_PATH | O_NOFOLLOW);
    if (!fd) return told<std::unique_ptr<HeldFile>>(fd.error());
    return std::unique_ptr<HeldFile>(std::make_unique<DescriptorHeldFile>(std::move(*fd)));
  }

  Result<std::unique_ptr<LeasedFile>> lease(std::string_view path) override {
    return told(leased(path));
  }

  Result<std::uint32_t> owner(std::string_view path) override {
    Result<FileStatus> found = status(path);
    if (!found) return found.error();
    return found->owner;
  }

  Result<void> rename_no_replace(std::string_view from, std::string_view to) override {
    return told(renamed(from, to));
  }

  Result<void> hard_link(std::string_view existing, std::string_view link) override {
    return told(linked(existing, link));
  }

  Result<void> remove(std::string_view path) override {
    Result<PathAnchor> anchor = entry_anchor(path);
    if (!anchor) return told<void>(anchor.error());
    if (unlinkat(anchor->dirfd(), anchor->name.c_str(), 0) != 0) return told<void>(last_os_error());
    return {};
  }

  Result<void> copy_file(std::string_view from, std::string_view to,
                         std::optional<std::int64_t> modified_ns) override {
    return told(copied(from, to, modified_ns));
  }

  Result<bool> same_content(std::string_view a, std::string_view b) override {
    Result<FileReader> first = reader(a);
    if (!first) return told<bool>(first.error());
    Result<FileReader> second = reader(b);
    if (!second) return told<bool>(second.error());
    return same_file_content(*first, *second);
  }

  Result<FileSecurity> security(std::string_view path) override {
    Result<ReachedEntry> entry = reach(path);
    if (!entry) return told<FileSecurity>(entry.error());
    struct stat info {};
    if (::stat(entry->path.c_str(), &info) != 0) return told<FileSecurity>(last_os_error());
    Result<std::vector<std::uint8_t>> acl = read_access_acl(entry->path);
    if (!acl) return told<FileSecurity>(acl.error());
    return FileSecurity{info.st_uid, info.st_gid, info.st_mode & 07777, std::move(*acl)};
  }

  Result<std::vector<std::uint8_t>> access_acl(std::string_view path) override {
    Result<ReachedEntry> entry = reach(path);
    if (!entry) return told<std::vector<std::uint8_t>>(entry.error());
    return told(read_access_acl(entry->path));
  }

  Result<FileFlags> flags(std::string_view path) override { return told(file_flags(path)); }

  Result<UserAttributes> user_attributes(std::string_view path) override {
    Result<ReachedEntry> entry = reach(path);
    if (!entry) return told<UserAttributes>(entry.error());
    return told(read_user_attributes(entry->path));
  }

  Result<void> set_modified_time(std::string_view path, std::int64_t modified_ns) override {
    Result<ReachedEntry> entry = reach(path);
    if (!entry) return told<void>(entry.error());
    const struct timespec times[2] = {{0, UTIME_OMIT}, timespec_from_ns(modified_ns)};
    if (::utimensat(AT_FDCWD, entry->path.c_str(), times, 0) != 0) {
      return told<void>(last_os_error());
    }
    return {};
  }

  Result<void> sync_folder(std::string_view folder) override {
    Result<OwnedFd> fd = open_entry(folder, O_RDONLY | O_DIRECTORY);
    if (!fd) return told<void>(fd.error());
    if (::fsync(fd->get()) != 0) return told<void>(last_os_error());
    return {};
  }

  Result<std::string> volume_id(std::string_view path) override {
    // The UUID's call needs a descriptor opened for reading; one the user may not read still
    // tells the statfs id through an O_PATH descriptor.
    Result<OwnedFd> fd = open_entry(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd) fd = open_entry(path, O_PATH);
    if (!fd) return told<std::string>(fd.error());
    return told(posix::volume_id_of(fd->get()));
  }

 private:
  // A refusal for a link tells it in the program's words; the system's ("Too many levels of
  // symbolic links") would suggest a loop.
  template <class T>
  Result<T> told(Result<T> answer) const {
    if (confined_ && !answer && answer.error().code == ELOOP) return through_symbolic_link_error();
    return answer;
  }

  Result<PathAnchor> anchor(std::string_view path) const {
    return confined_ ? anchor_without_links(path) : anchor_as_given(path);
  }

  // An anchor whose entry is not a link, where the operations are confined. Checked before
  // acting on the name (rename, remove): an entry swapped for a link right after the check is
  // acted on as an entry, which never reaches the file the link names.
  Result<PathAnchor> entry_anchor(std::string_view path) const {
    Result<PathAnchor> found = anchor(path);
    if (!found || !confined_) return found;
    struct stat info {};
    if (fstatat(found->dirfd(), found->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode)) {
      return os_error(ELOOP);
    }
    return found;
  }

  // The entry opened with `flags`; the confined operations never follow a link at its end (an
  // O_PATH open would hold the link itself: it is refused).
  Result<OwnedFd> open_entry(std::string_view path, int flags) const {
    Result<PathAnchor> found = anchor(path);
    if (!found) return found.error();
    OwnedFd fd(::openat(found->dirfd(), found->name.c_str(),
                        flags | O_CLOEXEC | (confined_ ? O_NOFOLLOW : 0)));
    if (!fd.valid()) return last_os_error();
    if (confined_ && (flags & O_PATH) != 0) {
      struct stat info {};
      if (fstat(fd.get(), &info) != 0) return last_os_error();
      if (S_ISLNK(info.st_mode)) return os_error(ELOOP);
    }
    return fd;
  }

  // Where metadata calls by path reach the file: the path itself for the native operations, the
  // /proc name of a descriptor of the entry for the confined ones.
  Result<ReachedEntry> reach(std::string_view path) const {
    if (!confined_) {
      Result<std::string> text = os_path(path);
      if (!text) return text.error();
      return ReachedEntry{OwnedFd(), std::move(*text)};
    }
    Result<OwnedFd> fd = open_entry(path, O_PATH);
    if (!fd) return fd.error();
    std::string name = "/proc/self/fd/" + std::to_string(fd->get());
    return ReachedEntry{std::move(*fd), std::move(name)};
  }

  Result<std::string> resolved(std::string_view path) const {
    const Result<std::string> text = os_path(path);
    if (!text) return text.error();
    // The name the kernel keeps for an open handle is the final path: three system calls, where
    // resolving name by name costs one per component.
    Result<std::string> final_path = std::string();
    {
      Result<OwnedFd> handle = open_entry(path, O_PATH);
      if (!handle) return handle.error();
      final_path = read_link("/proc/self/fd/" + std::to_string(handle->get()));
    }
    // Without /proc, or for a name the kernel marks as deleted, resolve name by name instead.
    if (!final_path || final_path->empty() || final_path->front() != '/' ||
        final_path->ends_with(" (deleted)")) {
      return canonical_path(*text);
    }
    return final_path;
  }

  Result<FileStatus> stat_of(std::string_view path, bool entry) const {
    Result<PathAnchor> found = anchor(path);
    if (!found) return found.error();
    const int flags = entry || confined_ ? AT_SYMLINK_NOFOLLOW : 0;
    Result<FileStatus> status = fresh_status(found->dirfd(), found->name.c_str(), flags);
    if (status && !entry && confined_ && status->kind == FileKind::kSymlink) {
      return os_error(ELOOP);
    }
    return status;
  }

  Result<FileMount> mount(std::string_view path) const {
    Result<PathAnchor> found = anchor(path);
    if (!found) return found.error();
    struct statx info {};
    if (::statx(found->dirfd(), found->name.c_str(), confined_ ? AT_SYMLINK_NOFOLLOW : 0,
                STATX_TYPE | STATX_MNT_ID, &info) == 0) {
      if (confined_ && S_ISLNK(info.stx_mode)) return os_error(ELOOP);
      FileMount mount{makedev(info.stx_dev_major, info.stx_dev_minor), std::nullopt};
      // Kernels before 5.8 leave the mount out of the answer.
      if ((info.stx_mask & STATX_MNT_ID) != 0) mount.mount_id = info.stx_mnt_id;
      return mount;
    }
    if (errno != ENOSYS) return last_os_error();
    Result<FileStatus> found_status = stat_of(path, false);
    if (!found_status) return found_status.error();
    return FileMount{found_status->device, std::nullopt};
  }

  Result<FileFlags> file_flags(std::string_view path) const {
    Result<PathAnchor> found = anchor(path);
    if (!found) return found.error();
    struct statx info {};
    if (::statx(found->dirfd(), found->name.c_str(), confined_ ? AT_SYMLINK_NOFOLLOW : 0,
                STATX_TYPE, &info) != 0) {
      // A kernel without statx cannot tell: neither.
      if (errno == ENOSYS) return FileFlags{};
      return last_os_error();
    }
    if (confined_ && S_ISLNK(info.stx_mode)) return os_error(ELOOP);
    // Only what the file system says it reports counts.
    const std::uint64_t told_attributes = info.stx_attributes & info.stx_attributes_mask;
    return FileFlags{(told_attributes & STATX_ATTR_IMMUTABLE) != 0,
                     (told_attributes & STATX_ATTR_APPEND) != 0};
  }

  Result<std::unique_ptr<LeasedFile>> leased(std::string_view path) const {
    catch_lease_signal_once();
    // Not waiting: a file someone else holds a lease on is in use, not a reason to stop here.
    Result<OwnedFd> fd = open_entry(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (!fd) return fd.error();
    struct stat info {};
    if (fstat(fd->get(), &info) != 0) return last_os_error();
    if (!S_ISREG(info.st_mode)) return os_error(EINVAL);
    // The signal is chosen before the lease exists, so that no break can meet the default.
    if (fcntl(fd->get(), F_SETSIG, lease_signal()) != 0) return last_os_error();
    if (fcntl(fd->get(), F_SETLEASE, F_WRLCK) != 0) return last_os_error();
    return std::unique_ptr<LeasedFile>(std::make_unique<LeasedDescriptor>(std::move(*fd)));
  }

  Result<void> renamed(std::string_view from, std::string_view to) const {
    Result<PathAnchor> source = entry_anchor(from);
    if (!source) return source.error();
    Result<PathAnchor> target = anchor(to);
    if (!target) return target.error();
    return move_without_replacing_at(source->dirfd(), source->name.c_str(), target->dirfd(),
                                     target->name.c_str());
  }

  Result<void> linked(std::string_view existing, std::string_view link) const {
    if (!confined_) {
      Result<PathAnchor> source = anchor(existing);
      if (!source) return source.error();
      Result<PathAnchor> target = anchor(link);
      if (!target) return target.error();
      if (linkat(AT_FDCWD, source->name.c_str(), AT_FDCWD, target->name.c_str(), 0) != 0) {
        return last_os_error();
      }
      return {};
    }
    // The very file checked here gets the new name, through its descriptor: a name swapped
    // after the check cannot change which file that is.
    Result<OwnedFd> file = open_entry(existing, O_PATH);
    if (!file) return file.error();
    struct stat info {};
    if (fstat(file->get(), &info) != 0) return last_os_error();
    if (S_ISDIR(info.st_mode)) return os_error(EPERM);
    Result<PathAnchor> target = anchor(link);
    if (!target) return target.error();
    const std::string handle = "/proc/self/fd/" + std::to_string(file->get());
    if (linkat(AT_FDCWD, handle.c_str(), target->dirfd(), target->name.c_str(),
               AT_SYMLINK_FOLLOW) != 0) {
      return last_os_error();
    }
    return {};
  }

  Result<void> copied(std::string_view from, std::string_view to,
                      std::optional<std::int64_t> modified_ns) const {
    Result<OwnedFd> source = open_entry(from, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!source) return source.error();
    Result<PathAnchor> target = anchor(to);
    if (!target) return target.error();
    return copy_regular_file(std::move(*source), *target, modified_ns);
  }

  Result<FileReader> reader(std::string_view path) const {
    // O_NONBLOCK keeps the open itself from waiting for a writer when the path is a pipe.
    Result<OwnedFd> fd = open_entry(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd) return fd.error();
    return FileReader::adopt(std::move(*fd));
  }

  bool confined_;
};

}  // namespace

bool same_mount(const FileMount& a, const FileMount& b) {
  if (a.device != b.device) return false;
  return !a.mount_id || !b.mount_id || *a.mount_id == *b.mount_id;
}

LeaseRefusal lease_refusal(const Error& error) {
  switch (error.code) {
    case EAGAIN:  // EWOULDBLOCK too: another holder's lease
    case EBUSY:
    case ETXTBSY:
      return LeaseRefusal::kInUse;
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP:
      return LeaseRefusal::kUnsupported;
    default:
      return LeaseRefusal::kOther;
  }
}

FileOperations& native_file_operations() {
  static PosixFileOperations operations(/*confined=*/false);
  return operations;
}

FileOperations& confined_file_operations() {
  static PosixFileOperations operations(/*confined=*/true);
  return operations;
}

}  // namespace twinsift::platform
