#include "platform/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>

#include "platform/os_error.h"
#include "platform/posix/page_cache_probe.h"

namespace twinsift::platform {

Result<FileReader> FileReader::open(std::string_view path) {
  const std::string text(path);
  // O_NONBLOCK keeps the open itself from waiting for a writer when the path is a pipe.
  OwnedFd handle(::open(text.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!handle.valid()) return last_os_error();
  return adopt(std::move(handle));
}

Result<FileReader> FileReader::adopt(OwnedFd handle) {
  FileReader file(std::move(handle));
  struct stat info {};
  if (fstat(file.handle_.get(), &info) != 0) return last_os_error();
  if (S_ISDIR(info.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(info.st_mode)) return plain_error("Not a regular file");
  // The flag may stay: reads of a regular file never wait for data the way a pipe's do.
  file.len_at_open_ = static_cast<std::uint64_t>(info.st_size);
  return file;
}

Result<std::size_t> FileReader::read_at(std::uint64_t offset, std::span<std::byte> buffer) const {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return os_error(EINVAL);
  }
  for (;;) {
    const ssize_t count =
        pread(handle_.get(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return last_os_error();
  }
}

void FileReader::advise_sequential() const {
  // Only a hint: a file system that ignores it reads the file just the same.
  (void)posix_fadvise(handle_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

void FileReader::advise_will_need(std::uint64_t offset, std::uint64_t length) const {
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  if (length == 0 || offset > kLargest) return;
  // A length of 0 would mean "to the end of the file" here, so a range is clipped, never widened.
  length = std::min(length, kLargest - offset);
  if (length == 0) return;
  (void)posix_fadvise(handle_.get(), static_cast<off_t>(offset), static_cast<off_t>(length),
                      POSIX_FADV_WILLNEED);
}

bool FileReader::in_memory(std::uint64_t offset, std::uint64_t length) const {
  if (length == 0) return true;
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  if (offset >= kLargest) return false;
  length = std::min(length, kLargest - offset);
  // The answer without a read where the kernel can give it; the fallback's read of one byte is
  // asked for only once it is known that the kernel cannot.
  static std::atomic<bool> without_cachestat{false};
  if (!without_cachestat.load(std::memory_order_relaxed)) {
    if (const std::optional<bool> cached =
            posix::range_cached(handle_.get(), offset, length, len_at_open_)) {
      return *cached;
    }
    if (errno != ENOSYS) return false;
    without_cachestat.store(true, std::memory_order_relaxed);
  }
  if (offset >= len_at_open_) return false;
  return posix::last_byte_readable_at_once(handle_.get(), offset,
                                           std::min(length, len_at_open_ - offset));
}

}  // namespace twinsift::platform
