#include "platform/posix/copy_contents.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "platform/os_error.h"

namespace twinsift::platform {
namespace {

constexpr std::size_t kBufferSize = 65536;
constexpr off_t kLargestKernelCopy = off_t{1} << 30;
// The end of a range that goes on to wherever the source ends.
constexpr off_t kToTheEnd = std::numeric_limits<off_t>::max();

struct DataRange {
  off_t begin;
  off_t end;
};
using NextDataRange = std::optional<DataRange>;  // none past the last one

// The first data range at or after `offset`. On a file system without SEEK_DATA (EINVAL) the
// rest of the file is one.
Result<NextDataRange> next_data_range(int fd, off_t offset) {
  const off_t begin = lseek(fd, offset, SEEK_DATA);
  if (begin < 0) {
    if (errno == ENXIO) return NextDataRange();
    if (errno == EINVAL) return NextDataRange({offset, kToTheEnd});
    return last_os_error();
  }
  const off_t end = lseek(fd, begin, SEEK_HOLE);
  if (end < 0) {
    // The file shrank below `begin` between the two calls.
    if (errno == ENXIO) return NextDataRange();
    return last_os_error();
  }
  return NextDataRange({begin, end});
}

bool kernel_copy_refused(int code) {
  return code == EXDEV || code == ENOSYS || code == EINVAL || code == EOPNOTSUPP;
}

// Copies ranges of `from` to the same offsets of `to`. The kernel's copy goes first; once it is
// refused (another file system, an old kernel) or copies nothing where the source should still
// have bytes (pseudo file systems report a size and give the kernel's copy nothing), reads and
// writes do the rest, and they tell whether the source has really ended.
class RangeCopier {
 public:
  RangeCopier(int from, int to) : from_(from), to_(to) {}

  // Copies [offset, end) and answers where it stopped: at `end`, or earlier where the source ends.
  Result<off_t> copy(off_t offset, off_t end) {
    while (offset < end) {
      Result<std::size_t> count =
          kernel_copy_works_ ? kernel_copy(offset, end) : read_and_write(offset, end);
      if (!count) return count.error();
      if (*count == 0) {
        if (!kernel_copy_works_) return offset;
        kernel_copy_works_ = false;
        continue;
      }
      offset += static_cast<off_t>(*count);
    }
    return offset;
  }

 private:
  // The count copied: 0 where the kernel copied nothing or refused.
  Result<std::size_t> kernel_copy(off_t offset, off_t end) {
    const std::size_t wanted = static_cast<std::size_t>(std::min(end - offset, kLargestKernelCopy));
    for (;;) {
      loff_t in = offset;
      loff_t out = offset;
      const ssize_t count = copy_file_range(from_, &in, to_, &out, wanted, 0);
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno == EINTR) continue;
      if (kernel_copy_refused(errno)) return 0;
      return last_os_error();
    }
  }

  // The count copied: 0 at the end of the source.
  Result<std::size_t> read_and_write(off_t offset, off_t end) {
    buffer_.resize(kBufferSize);
    const std::size_t wanted =
        static_cast<std::size_t>(std::min(end - offset, static_cast<off_t>(kBufferSize)));
    ssize_t count = 0;
    do {
      count = pread(from_, buffer_.data(), wanted, offset);
    } while (count < 0 && errno == EINTR);
    if (count < 0) return last_os_error();
    for (ssize_t written = 0; written < count;) {
      const ssize_t now = pwrite(to_, buffer_.data() + written,
                                 static_cast<std::size_t>(count - written), offset + written);
      if (now < 0) {
        if (errno == EINTR) continue;
        return last_os_error();
      }
      written += now;
    }
    return static_cast<std::size_t>(count);
  }

  int from_;
  int to_;
  bool kernel_copy_works_ = true;
  std::vector<char> buffer_;
};

}  // namespace

Result<void> copy_contents(int from, int to) {
  RangeCopier copier(from, to);
  std::optional<off_t> found_end;
  off_t offset = 0;
  while (!found_end) {
    Result<NextDataRange> range = next_data_range(from, offset);
    if (!range) return range.error();
    if (!*range) break;
    Result<off_t> reached = copier.copy((*range)->begin, (*range)->end);
    if (!reached) return reached.error();
    if (*reached < (*range)->end) found_end = *reached;
    offset = *reached;
  }
  // Without an end met while reading, the length is the source's own: a hole at its end has no
  // data range, and the target gets that hole from the new length alone.
  struct stat after {};
  if (fstat(from, &after) != 0) return last_os_error();
  if (ftruncate(to, found_end.value_or(after.st_size)) != 0) return last_os_error();
  return {};
}

}  // namespace twinsift::platform
