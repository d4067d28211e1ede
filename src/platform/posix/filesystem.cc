#include "platform/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/os_error.h"
#include "platform/owned_fd.h"
#include "platform/posix/os_path.h"
#include "platform/posix/stat_conversion.h"

namespace twinsift::platform {
namespace {

FileKind kind_from_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kFile;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISLNK(mode)) return FileKind::kSymlink;
  return FileKind::kOther;
}

std::optional<FileKind> kind_from_dirent_type(unsigned char type) {
  switch (type) {
    case DT_REG:
      return FileKind::kFile;
    case DT_DIR:
      return FileKind::kDirectory;
    case DT_LNK:
      return FileKind::kSymlink;
    case DT_UNKNOWN:
      return std::nullopt;
    default:
      return FileKind::kOther;  // FIFO, socket, device
  }
}

// Once the system has said it has no statx (an old kernel, a filter that refuses the call), the
// status is read the older way, without the mount.
std::atomic<bool> statx_missing{false};

// The status of `name` in the folder `folder` (AT_FDCWD: relative to the current folder), with
// the mount the name reaches it through. One call, as fast as the stat it replaces.
Result<FileStatus> status_at(int folder, const char* name, bool follow_links) {
  const int flags = follow_links ? 0 : AT_SYMLINK_NOFOLLOW;
  if (!statx_missing.load(std::memory_order_relaxed)) {
    struct statx info {};
    // stat never mounts an automount point it meets last; neither does this.
    if (::statx(folder, name, flags | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_MNT_ID, &info) ==
        0) {
      return status_from_statx(info);
    }
    if (errno != ENOSYS) return last_os_error();
    statx_missing.store(true, std::memory_order_relaxed);
  }
  struct stat info {};
  if (fstatat(folder, name, &info, flags) != 0) return last_os_error();
  return status_from_stat(info);
}

}  // namespace

FileStatus status_from_stat(const struct stat& info) {
  FileStatus status;
  status.kind = kind_from_mode(info.st_mode);
  status.len = static_cast<std::uint64_t>(info.st_size);
  status.device = static_cast<std::uint64_t>(info.st_dev);
  status.inode = static_cast<std::uint64_t>(info.st_ino);
  status.link_count = static_cast<std::uint64_t>(info.st_nlink);
  status.modified_ns =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  status.changed_ns =
      static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
  // st_blocks counts 512-byte units whatever the file system's block size.
  status.allocated = static_cast<std::uint64_t>(info.st_blocks) * 512;
  status.mode = static_cast<std::uint32_t>(info.st_mode & 07777);
  status.owner = static_cast<std::uint32_t>(info.st_uid);
  status.group = static_cast<std::uint32_t>(info.st_gid);
  return status;
}

FileStatus status_from_statx(const struct statx& info) {
  FileStatus status;
  status.kind = kind_from_mode(info.stx_mode);
  status.len = info.stx_size;
  status.device = static_cast<std::uint64_t>(makedev(info.stx_dev_major, info.stx_dev_minor));
  status.inode = info.stx_ino;
  status.link_count = info.stx_nlink;
  status.modified_ns =
      static_cast<std::int64_t>(info.stx_mtime.tv_sec) * 1'000'000'000 + info.stx_mtime.tv_nsec;
  status.changed_ns =
      static_cast<std::int64_t>(info.stx_ctime.tv_sec) * 1'000'000'000 + info.stx_ctime.tv_nsec;
  status.allocated = info.stx_blocks * 512;  // 512-byte units, as st_blocks
  status.mode = info.stx_mode & 07777;
  status.owner = info.stx_uid;
  status.group = info.stx_gid;
  // Kernels before 5.8 leave the mount out of the answer.
  if ((info.stx_mask & STATX_MNT_ID) != 0) status.mount_id = info.stx_mnt_id;
  return status;
}

struct timespec timespec_from_ns(std::int64_t ns) {
  constexpr std::int64_t kPerSecond = 1'000'000'000;
  std::int64_t seconds = ns / kPerSecond;
  std::int64_t fraction = ns % kPerSecond;
  if (fraction < 0) {
    fraction += kPerSecond;
    seconds -= 1;
  }
  return {static_cast<time_t>(seconds), static_cast<long>(fraction)};
}

Result<std::string> current_directory() {
  std::vector<char> buffer(PATH_MAX);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return last_os_error();
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

Result<std::string> canonical_path(std::string_view path) {
  const std::string text(path);
  std::unique_ptr<char, decltype(&free)> resolved(realpath(text.c_str(), nullptr), &free);
  if (!resolved) return last_os_error();
  return std::string(resolved.get());
}

Result<FileStatus> file_status(std::string_view path, bool follow_links) {
  const Result<std::string> checked = os_path(path);
  if (!checked) return checked.error();
  return status_at(AT_FDCWD, checked->c_str(), follow_links);
}

Result<std::vector<DirectoryEntry>> list_directory(std::string_view path) {
  Result<OpenFolder> folder = OpenFolder::open(path);
  if (!folder) return folder.error();
  return folder->list();
}

Result<OpenFolder> OpenFolder::open(std::string_view path) {
  const Result<std::string> checked = os_path(path);
  if (!checked) return checked.error();
  OwnedFd handle(::open(checked->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!handle.valid()) return last_os_error();
  return OpenFolder(std::move(handle));
}

Result<std::vector<DirectoryEntry>> OpenFolder::list() {
  // A fresh handle starts at the first record; only a second listing goes back there.
  if (listed_ && lseek(handle_.get(), 0, SEEK_SET) != 0) return last_os_error();
  listed_ = true;
  std::vector<DirectoryEntry> entries;
  // The records straight from the system, without a DIR stream and its own copy of the handle.
  alignas(struct dirent64) char buffer[32768];
  for (;;) {
    const ssize_t filled = getdents64(handle_.get(), buffer, sizeof buffer);
    if (filled == 0) return entries;
    // A read the system fails (a damaged folder on a failing drive) leaves the rest of the folder
    // unknown: what was read so far would pass for the whole of it.
    if (filled < 0) return last_os_error();
    for (ssize_t at = 0; at < filled;) {
      const auto* record = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += record->d_reclen;
      const std::string_view name = record->d_name;
      if (name == "." || name == "..") continue;
      std::optional<FileKind> kind = kind_from_dirent_type(record->d_type);
      if (!kind) {
        struct stat info {};
        if (fstatat(handle_.get(), record->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        kind = kind_from_mode(info.st_mode);
      }
      entries.push_back(DirectoryEntry{std::string(name), *kind});
    }
  }
}

Result<FileStatus> OpenFolder::entry_status(std::string_view name, bool follow_links) const {
  const Result<std::string> checked = os_path(name);
  if (!checked) return checked.error();
  return status_at(handle_.get(), checked->c_str(), follow_links);
}

Result<std::string> read_link(std::string_view path) {
  const std::string text(path);
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlink(text.c_str(), buffer.data(), buffer.size());
    if (length < 0) return last_os_error();
    if (static_cast<size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

Result<std::string> read_file(std::string_view path) {
  const std::string text(path);
  const OwnedFd file(open(text.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return last_os_error();
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t count = read(file.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (count == 0) return content;
    content.append(buffer, static_cast<size_t>(count));
  }
}

}  // namespace twinsift::platform
