/*
 * Turns a file's device and file index into decimal text, and builds a file's identity and
 * metadata from the status the platform reports for it, turning a nanosecond modification time
 * since 1970 into 100-nanosecond ticks since 1601.
 */
#include "scanner/pipeline/file_id.h"

#include <algorithm>

#include "platform/filesystem.h"

namespace twinsift::scanner {

std::string file_id_text(const FileId& id) {
  // Long division of the 128-bit index by 10, one 32-bit limb at a time.
  std::uint32_t limbs[4] = {
      static_cast<std::uint32_t>(id.file_index.high >> 32),
      static_cast<std::uint32_t>(id.file_index.high),
      static_cast<std::uint32_t>(id.file_index.low >> 32),
      static_cast<std::uint32_t>(id.file_index.low),
  };
  std::string digits;
  // A do-while loop, so an index of zero still gives the single digit 0.
  do {
    std::uint64_t remainder = 0;
    for (std::uint32_t& limb : limbs) {
      // The remainder is below 10, so shifting it up 32 bits and adding a limb stays within 64
      // bits.
      const std::uint64_t value = (remainder << 32) | limb;
      limb = static_cast<std::uint32_t>(value / 10);
      remainder = value % 10;
    }
    digits.push_back(static_cast<char>('0' + remainder));
  } while (std::any_of(std::begin(limbs), std::end(limbs), [](std::uint32_t l) { return l != 0; }));
  std::reverse(digits.begin(), digits.end());
  return std::to_string(id.device) + ":" + digits;
}

Result<FileInfo> read_file_info(const ScanPath& path) {
  const Result<platform::FileStatus> status =
      platform::file_status(path_to_string(path), /*follow_links=*/true);
  if (!status) return status.error();
  return file_info_from_status(*status);
}

FileInfo file_info_from_status(const platform::FileStatus& status) {
  FileInfo info;
  info.metadata.len = status.len;
  const std::int64_t ticks_since_1970 = status.modified_ns / 100;
  // Times before 1601 are clamped to 0; one second after 1970 is 10,000,000 ticks plus the offset.
  info.metadata.modified_ticks =
      ticks_since_1970 < -static_cast<std::int64_t>(kTicksFrom1601To1970)
          ? 0
          : static_cast<std::uint64_t>(ticks_since_1970 +
                                       static_cast<std::int64_t>(kTicksFrom1601To1970));
  info.file_id.device = status.device;
  info.file_id.file_index = FileIndex{0, status.inode};
  return info;
}

}  // namespace twinsift::scanner
