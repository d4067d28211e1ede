#include "platform/file_system_space.h"

#include <sys/statvfs.h>

#include <cstdint>
#include <limits>
#include <string>

#include "platform/os_error.h"

namespace twinsift::platform {
namespace {

// A corrupt or synthetic file system can report block counts whose product overflows; the
// largest count is a truer answer than a wrapped-around small one.
std::uint64_t bytes(std::uint64_t blocks, std::uint64_t block_size) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(blocks, block_size, &product)) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return product;
}

}  // namespace

Result<SpaceInfo> file_system_space(std::string_view path) {
  struct statvfs info {};
  if (statvfs(std::string(path).c_str(), &info) != 0) return last_os_error();
  return SpaceInfo{.available = bytes(info.f_bavail, info.f_frsize),
                   .total = bytes(info.f_blocks, info.f_frsize)};
}

}  // namespace twinsift::platform
