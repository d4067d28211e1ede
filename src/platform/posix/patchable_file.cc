/*
 * Opens an existing file for reading and writing in place and gives positioned reads, writes,
 * truncation and flushing through the one descriptor held in file_. status() reports identity,
 * kind, link count and whether the effective user owns the file. read_at and write_at loop over
 * partial transfers and retry after EINTR, so callers see whole transfers or an error.
 */
#include "platform/patchable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os_error.h"
#include "platform/posix/os_path.h"
#include "platform/posix/stat_conversion.h"

namespace twinsift::platform {

Result<PatchableFile> PatchableFile::open(std::string_view path) {
  Result<std::string> name = os_path(path);
  if (!name) return name.error();
  // O_NONBLOCK: a pipe at the name must not wait for a reader; status() tells it apart.
  OwnedFd file(::open(name->c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
  // A missing file fails here, since O_CREAT is not given. A symbolic link as the last name also
  // fails here because of O_NOFOLLOW.
  if (file.get() < 0) return last_os_error();
  return PatchableFile(std::move(file));
}

Result<PatchableStatus> PatchableFile::status() const {
  struct stat info {};
  if (fstat(file_.get(), &info) != 0) return last_os_error();
  PatchableStatus status;
  status.identity = identity_from_stat(info);
  status.regular = S_ISREG(info.st_mode);
  status.link_count = info.st_nlink;
  status.owned_by_user = info.st_uid == geteuid();
  return status;
}

Result<std::size_t> PatchableFile::read_at(std::uint64_t offset, std::span<char> into) const {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t count = ::pread(file_.get(), into.data() + done, into.size() - done,
                                  static_cast<off_t>(offset + done));
    if (count < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    // A short result means the end was reached. For example, a 10-byte file read at offset 8 into
    // 4 bytes returns 2.
    if (count == 0) break;  // the end of the file
    done += static_cast<std::size_t>(count);
  }
  return done;
}

Result<void> PatchableFile::write_at(std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count =
        ::pwrite(file_.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (count < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (count == 0) return os_error(EIO);  // never for a regular file; no endless loop either
    bytes.remove_prefix(static_cast<std::size_t>(count));
    // After 3 of 10 bytes are written, the next try starts at offset + 3 with the 7 bytes left.
    offset += static_cast<std::uint64_t>(count);
  }
  return {};
}

Result<void> PatchableFile::set_length(std::uint64_t length) {
  // Interrupted calls are retried; any other failure is returned with its number.
  while (ftruncate(file_.get(), static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return last_os_error();
  }
  return {};
}

Result<void> PatchableFile::sync() {
  // Errors of earlier writes, such as EIO, may show up only here.
  if (fsync(file_.get()) != 0) return last_os_error();
  return {};
}

}  // namespace twinsift::platform
