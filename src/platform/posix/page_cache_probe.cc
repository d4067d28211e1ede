#include "platform/posix/page_cache_probe.h"

#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

namespace twinsift::platform::posix {

std::optional<bool> range_cached(int fd, std::uint64_t offset, std::uint64_t length,
                                 std::uint64_t file_len) {
  // The call's number and structures are the same on every architecture; the C library headers
  // of older systems do not name them yet.
  constexpr long kCachestat = 451;
  struct Range {
    std::uint64_t offset;
    std::uint64_t length;
  } range{offset, length};
  struct Counts {
    std::uint64_t cached, dirty, writeback, evicted, recently_evicted;
  } counts{};
  if (syscall(kCachestat, fd, &range, &counts, 0U) != 0) return std::nullopt;
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const std::uint64_t end = std::min(offset + length, std::max(file_len, offset + 1));
  const std::uint64_t pages = (end + page - 1) / page - offset / page;
  return counts.cached >= pages;
}

bool last_byte_readable_at_once(int fd, std::uint64_t offset, std::uint64_t length) {
  std::byte sample{};
  iovec vector{&sample, 1};
  const auto last = static_cast<off_t>(offset + length - 1);
  for (;;) {
    // RWF_NOWAIT reads only what needs no wait for the disk and fails with EAGAIN otherwise.
    const ssize_t count = preadv2(fd, &vector, 1, last, RWF_NOWAIT);
    if (count >= 0) return count == 1;
    if (errno != EINTR) return false;
  }
}

}  // namespace twinsift::platform::posix
