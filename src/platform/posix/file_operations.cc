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

#include "platform/os_error.h"
#include "platform/owned_fd.h"
#include "platform/posix/access_lists.h"
#include "platform/posix/copy_file.h"
#include "platform/posix/move_by_link.h"
#include "platform/posix/os_path.h"
#include "platform/posix/same_content.h"
#include "platform/posix/stat_conversion.h"
#include "platform/posix/user_attributes.h"

namespace twinsift::platform {
namespace {

int rename_without_replacing(const char* from, const char* to) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
  constexpr unsigned kRenameNoReplace = 1;
  return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, kRenameNoReplace));
#endif
}

class DescriptorHeldFile final : public HeldFile {
 public:
  explicit DescriptorHeldFile(OwnedFd fd) : fd_(std::move(fd)) {}
  Result<FileStatus> status() override {
    struct stat info {};
    if (fstat(fd_.get(), &info) != 0) return last_os_error();
    return status_from_stat(info);
  }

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

  Result<FileStatus> status() override {
    struct stat info {};
    if (fstat(fd_.get(), &info) != 0) return last_os_error();
    return status_from_stat(info);
  }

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

class NativeFileOperations final : public FileOperations {
 public:
  Result<std::string> resolve(std::string_view path) override {
    const Result<std::string> text = os_path(path);
    if (!text) return text.error();
    // The name the kernel keeps for an open handle is the final path: three system calls, where
    // resolving name by name costs one per component.
    Result<std::string> final_path = std::string();
    {
      const OwnedFd handle(::open(text->c_str(), O_PATH | O_CLOEXEC));
      if (!handle.valid()) return last_os_error();
      final_path = read_link("/proc/self/fd/" + std::to_string(handle.get()));
    }
    // Without /proc, or for a name the kernel marks as deleted, resolve name by name instead.
    if (!final_path || final_path->empty() || final_path->front() != '/' ||
        final_path->ends_with(" (deleted)")) {
      return canonical_path(*text);
    }
    return final_path;
  }

  Result<FileStatus> status(std::string_view path) override { return file_status(path, true); }

  Result<FileStatus> entry_status(std::string_view path) override {
    return file_status(path, false);
  }

  Result<FileMount> mount_of(std::string_view path) override {
    const Result<std::string> text = os_path(path);
    if (!text) return text.error();
    struct statx info {};
    if (::statx(AT_FDCWD, text->c_str(), 0, STATX_MNT_ID, &info) == 0) {
      FileMount mount{makedev(info.stx_dev_major, info.stx_dev_minor), std::nullopt};
      // Kernels before 5.8 leave the mount out of the answer.
      if ((info.stx_mask & STATX_MNT_ID) != 0) mount.mount_id = info.stx_mnt_id;
      return mount;
    }
    if (errno != ENOSYS) return last_os_error();
    Result<FileStatus> found = file_status(path, true);
    if (!found) return found.error();
    return FileMount{found->device, std::nullopt};
  }

  Result<std::unique_ptr<HeldFile>> hold(std::string_view path) override {
    const Result<std::string> text = os_path(path);
    if (!text) return text.error();
    // O_PATH needs no right to read the file and never blocks on a pipe.
    OwnedFd fd(::open(text->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return last_os_error();
    return std::unique_ptr<HeldFile>(std::make_unique<DescriptorHeldFile>(std::move(fd)));
  }

  Result<std::unique_ptr<LeasedFile>> lease(std::string_view path) override {
    const Result<std::string> text = os_path(path);
    if (!text) return text.error();
    catch_lease_signal_once();
    // Not waiting: a file someone else holds a lease on is in use, not a reason to stop here.
    OwnedFd fd(::open(text->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return last_os_error();
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) return last_os_error();
    if (!S_ISREG(info.st_mode)) return os_error(EINVAL);
    // The signal is chosen before the lease exists, so that no break can meet the default.
    if (fcntl(fd.get(), F_SETSIG, lease_signal()) != 0) return last_os_error();
    if (fcntl(fd.get(), F_SETLEASE, F_WRLCK) != 0) return last_os_error();
    return std::unique_ptr<LeasedFile>(std::make_unique<LeasedDescriptor>(std::move(fd)));
  }

  Result<std::uint32_t> owner(std::string_view path) override {
    Result<FileStatus> found = file_status(path, true);
    if (!found) return found.error();
    return found->owner;
  }

  Result<void> rename_no_replace(std::string_view from, std::string_view to) override {
    const Result<std::string> from_text = os_path(from);
    if (!from_text) return from_text.error();
    const Result<std::string> to_text = os_path(to);
    if (!to_text) return to_text.error();
    if (rename_without_replacing(from_text->c_str(), to_text->c_str()) == 0) return {};
    // EINVAL: the file system does not know the flag; ENOSYS: the kernel does not.
    if (errno != EINVAL && errno != ENOSYS) return last_os_error();
    return move_by_link_then_unlink(*from_text, *to_text);
  }

  Result<void> hard_link(std::string_view existing, std::string_view link) override {
    const Result<std::string> existing_text = os_path(existing);
    if (!existing_text) return existing_text.error();
    const Result<std::string> link_text = os_path(link);
    if (!link_text) return link_text.error();
    if (::link(existing_text->c_str(), link_text->c_str()) != 0) return last_os_error();
    return {};
  }

  Result<void> remove(std::string_view path) override {
    const Result<std::string> text = os_path(path);
    if (!text) return text.error();
    if (::unlink(text->c_str()) != 0) return last_os_error();
    return {};
  }

  Result<void> copy_file(std::string_view from, std::string_view to) override {
    const Result<std::string> from_text = os_path(from);
    if (!from_text) return from_text.error();
    const Result<std::string> to_text = os_path(to);
    if (!to_text) return to_text.error();
    return copy_regular_file(*from_text, *to_text);
  }

  Result<bool> same_content(std::string_view a, std::string_view b) override {
    const Result<std::string> a_text = os_path(a);
    if (!a_text) return a_text.error();
    const Result<std::string> b_text = os_path(b);
    if (!b_text) return b_text.error();
    return same_file_content(*a_text, *b_text);
  }

  Result<FileSecurity> security(std::string_view path) override {
    const Result<std::string> text = os_path(path);
    if (!text) return text.error();
    struct stat info {};
    if (::stat(text->c_str(), &info) != 0) return last_os_error();
    Result<std::vector<std::uint8_t>> acl = read_access_acl(*text);
    if (!acl) return acl.error();
    return FileSecurity{info.st_uid, info.st_gid, info.st_mode & 07777, std::move(*acl)};
  }

  Result<std::vector<std::uint8_t>> access_acl(std::string_view path) override {
    const Result<std::string> text = os_path(path);
    if (!text) return text.error();
    return read_access_acl(*text);
  }

  Result<void> set_owner(std::string_view path, std::uint32_t owner, std::uint32_t group) override {
    const Result<std::string> text = os_path(path);
    if (!text) return text.error();
    if (::chown(text->c_str(), owner, group) != 0) return last_os_error();
    return {};
  }

  Result<void> set_mode(std::string_view path, std::uint32_t mode) override {
    const Result<std::string> text = os_path(path);
    if (!text) return text.error();
    if (::chmod(text->c_str(), static_cast<mode_t>(mode & 07777)) != 0) return last_os_error();
    return {};
  }

  Result<void> set_access_acl(std::string_view path,
                              const std::vector<std::uint8_t>& acl) override {
    const Result<std::string> text = os_path(path);
    if (!text) return text.error();
    return write_access_acl(*text, acl);
  }

  Result<UserAttributes> user_attributes(std::string_view path) override {
    const Result<std::string> text = os_path(path);
    if (!text) return text.error();
    return read_user_attributes(*text);
  }

  Result<void> set_user_attributes(std::string_view path,
                                   const UserAttributes& attributes) override {
    const Result<std::string> text = os_path(path);
    if (!text) return text.error();
    return write_user_attributes(*text, attributes);
  }

  Result<void> set_modified_time(std::string_view path, std::int64_t modified_ns) override {
    const Result<std::string> text = os_path(path);
    if (!text) return text.error();
    // Floor division: a time before 1970 has a negative second and a fraction from 0 up.
    constexpr std::int64_t kPerSecond = 1'000'000'000;
    std::int64_t seconds = modified_ns / kPerSecond;
    std::int64_t fraction = modified_ns % kPerSecond;
    if (fraction < 0) {
      fraction += kPerSecond;
      seconds -= 1;
    }
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {static_cast<time_t>(seconds), static_cast<long>(fraction)}};
    if (::utimensat(AT_FDCWD, text->c_str(), times, 0) != 0) return last_os_error();
    return {};
  }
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
  static NativeFileOperations operations;
  return operations;
}

}  // namespace twinsift::platform
