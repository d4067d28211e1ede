// Whether a range of an open file is in the page cache, two ways. `FileReader::in_memory` asks
// the first and falls back to the second on kernels that lack it.
#pragma once

#include <cstdint>
#include <optional>

namespace twinsift::platform::posix {

// Through cachestat(2), which reads nothing: every page of the range, as far as `file_len`
// reaches, is cached. Nothing when the kernel has no such call (before 6.5) or refuses it.
std::optional<bool> range_cached(int fd, std::uint64_t offset, std::uint64_t length,
                                 std::uint64_t file_len);

// Whether the range's last byte can be read without waiting for the disk, as a stand-in for the
// whole range. Where it cannot, the kernel starts reading that part of the file, which the caller
// was about to ask for anyway.
bool last_byte_readable_at_once(int fd, std::uint64_t offset, std::uint64_t length);

}  // namespace twinsift::platform::posix
