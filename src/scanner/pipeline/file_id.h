// What a file is to the scan engine: its identity (device and file index; two paths with one
// FileId are hard links of one file) and the metadata the scan and the hash cache use.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "platform/filesystem.h"
#include "platform/result.h"
#include "scanner/paths/path.h"

namespace twinsift::scanner {

// A 128-bit file index; `high` holds the most significant 64 bits.
struct FileIndex {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  friend constexpr auto operator<=>(const FileIndex&, const FileIndex&) = default;
};

struct FileId {
  std::uint64_t device = 0;
  FileIndex file_index;
  friend constexpr auto operator<=>(const FileId&, const FileId&) = default;
};

// "device:file_index", both in decimal.
std::string file_id_text(const FileId& id);

// 100-nanosecond ticks from 1601-01-01 to 1970-01-01, the epoch of modification times here.
inline constexpr std::uint64_t kTicksFrom1601To1970 = 116'444'736'000'000'000ull;

struct FileMetadata {
  std::uint64_t len = 0;
  std::uint64_t modified_ticks = 0;  // last write, 100-ns ticks since 1601-01-01 (UTC)
};

struct FileInfo {
  FileMetadata metadata;
  FileId file_id;
};

// Identity and metadata of the file a path names, following links. Failures carry the system's
// error unchanged.
Result<FileInfo> read_file_info(const ScanPath& path);
// The same from a status already read.
FileInfo file_info_from_status(const platform::FileStatus& status);

}  // namespace twinsift::scanner
