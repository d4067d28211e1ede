#include "platform/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_operations.h"
#include "platform/os_error.h"
#include "platform/parent_folder.h"
#include "platform/posix/write_all.h"
#include "platform/sync_directory.h"

namespace twinsift::platform {
namespace {

enum class LockOutcome { kTaken, kHeldByOther, kFailed };

// flock answers EWOULDBLOCK only when another open file holds the lock.
LockOutcome lock_without_waiting(int fd) {
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return LockOutcome::kTaken;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? LockOutcome::kHeldByOther : LockOutcome::kFailed;
  }
}

// Whether `path` still names the open file `fd` (and not a file made at that name since).
Result<bool> named_by(int fd, const std::string& path) {
  struct stat opened {};
  if (fstat(fd, &opened) != 0) return last_os_error();
  struct stat named {};
  if (lstat(path.c_str(), &named) != 0) {
    if (errno == ENOENT) return false;
    return last_os_error();
  }
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

Result<LockedFile> LockedFile::create(std::string_view path, std::string_view first_bytes) {
  const std::string temporary = std::string(path) + ".tmp";
  OwnedFd opened(::open(temporary.c_str(),
                        O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!opened.valid()) return last_os_error();
  const int fd = opened.get();
  LockedFile file(std::move(opened), temporary);
  // Between the open and the lock, a settler may have taken the lock of the new file (as of a
  // leftover) and may be removing it: the name is then given up to it.
  switch (lock_without_waiting(fd)) {
    case LockOutcome::kTaken:
      break;
    case LockOutcome::kHeldByOther:
      return os_error(EWOULDBLOCK);
    case LockOutcome::kFailed: {
      // Nobody can hold a lock that the system refuses: the file is this creator's to remove.
      const Error error = last_os_error();
      (void)file.remove();
      return error;
    }
  }
  const Result<bool> still_named = named_by(fd, temporary);
  if (!still_named) return still_named.error();
  if (!*still_named) return os_error(EWOULDBLOCK);

  // The first bytes are on disk before the final name exists, so that a file found at that
  // name always begins with them.
  if (Result<void> written = file.append(first_bytes); !written) {
    (void)file.remove();
    return written.error();
  }
  if (Result<void> synced = file.sync(); !synced) {
    (void)file.remove();
    return synced.error();
  }
  if (Result<void> renamed = native_file_operations().rename_no_replace(temporary, path);
      !renamed) {
    (void)file.remove();
    return renamed.error();
  }
  file.path_ = std::string(path);
  if (Result<void> synced = sync_directory(parent_folder(path)); !synced) {
    (void)file.remove();
    return synced.error();
  }
  return file;
}

Result<std::optional<LockedFile>> LockedFile::try_open(std::string_view path) {
  std::string text(path);
  OwnedFd opened(::open(text.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!opened.valid()) return last_os_error();
  const int fd = opened.get();
  LockedFile file(std::move(opened), std::move(text));
  struct stat info {};
  if (fstat(fd, &info) != 0) return last_os_error();
  if (!S_ISREG(info.st_mode)) return plain_error("Not a regular file");
  switch (lock_without_waiting(fd)) {
    case LockOutcome::kTaken:
      break;
    case LockOutcome::kHeldByOther:
      return std::optional<LockedFile>();
    case LockOutcome::kFailed:
      return last_os_error();
  }
  const Result<bool> still_named = named_by(fd, file.path_);
  if (!still_named) return still_named.error();
  if (!*still_named) return std::optional<LockedFile>();
  return std::optional<LockedFile>(std::move(file));
}

Result<void> LockedFile::append(std::string_view bytes) {
  if (!handle_.valid()) return os_error(EBADF);
  return write_all(handle_.get(), bytes);
}

Result<void> LockedFile::sync() {
  if (!handle_.valid()) return os_error(EBADF);
  if (fdatasync(handle_.get()) != 0) return last_os_error();
  return {};
}

Result<std::string> LockedFile::read_all() const {
  if (!handle_.valid()) return os_error(EBADF);
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t count =
        pread(handle_.get(), buffer, sizeof buffer, static_cast<off_t>(content.size()));
    if (count < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (count == 0) return content;
    content.append(buffer, static_cast<std::size_t>(count));
  }
}

Result<void> LockedFile::remove() {
  if (!handle_.valid()) return os_error(EBADF);
  Result<void> removed;
  if (::unlink(path_.c_str()) != 0) {
    removed = last_os_error();
  } else {
    // A removal lost in a power cut brings the file back: a journal settled once must stay gone.
    removed = sync_directory(parent_folder(path_));
  }
  handle_ = OwnedFd();
  return removed;
}

}  // namespace twinsift::platform
