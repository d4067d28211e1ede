#include "platform/posix/same_content.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/file_reader.h"

namespace twinsift::platform {
namespace {

constexpr std::size_t kBlockSize = 65536;

// Fills `block` unless the file ends first; answers the count read.
Result<std::size_t> read_block(const FileReader& file, std::uint64_t offset,
                               std::span<std::byte> block) {
  std::size_t filled = 0;
  while (filled < block.size()) {
    Result<std::size_t> count = file.read_at(offset + filled, block.subspan(filled));
    if (!count) return count.error();
    if (*count == 0) break;
    filled += *count;
  }
  return filled;
}

}  // namespace

Result<bool> same_file_content(const FileReader& first_file, const FileReader& second_file) {
  const FileReader* first = &first_file;
  const FileReader* second = &second_file;
  if (first->len_at_open() != second->len_at_open()) return false;

  // Reused by every comparison on this thread: no allocation and no clearing per call.
  thread_local std::vector<std::byte> first_block(kBlockSize);
  thread_local std::vector<std::byte> second_block(kBlockSize);
  const std::uint64_t len = first->len_at_open();
  for (std::uint64_t offset = 0; offset < len;) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, len - offset));
    Result<std::size_t> first_count =
        read_block(*first, offset, std::span(first_block).first(wanted));
    if (!first_count) return first_count.error();
    Result<std::size_t> second_count =
        read_block(*second, offset, std::span(second_block).first(wanted));
    if (!second_count) return second_count.error();
    // Unequal counts, or an early end: a file changed length while it was read.
    if (*first_count != *second_count || *first_count == 0) return false;
    if (std::memcmp(first_block.data(), second_block.data(), *first_count) != 0) return false;
    offset += *first_count;
  }
  return true;
}

}  // namespace twinsift::platform
