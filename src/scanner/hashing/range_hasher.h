// Hashing a byte range of a file with the content hash, through one reusable read buffer per
// thread and, when the FileHasher holds a hash cache, with a lookup before reading and a store
// after.
//
// The hash covers the bytes from `offset` up to `offset + length` or to the end of the file,
// whichever comes first, so a range that reaches past the end hashes only the bytes that exist.
// The three entry points differ only in how failures are reported and whether the bytes read are
// reported as progress. Any number of threads may hash at once with one shared FileHasher; a thread
// must not start a second hashing while one of its own is running.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/file_reader.h"
#include "platform/result.h"
#include "scanner/hashing/hash_cache.h"
#include "scanner/hashing/hasher.h"
#include "scanner/paths/path.h"
#include "scanner/pipeline/file_id.h"
#include "scanner/pipeline/scan_observer.h"

namespace twinsift::scanner {

// The read buffer never shrinks below this, whatever a FileHasher asks for.
inline constexpr std::uint64_t kMinimumReadBufferSize = 65'536;

struct FileHasher {
  std::optional<HashCache> cache;                      // absent: no lookup and no store
  std::uint64_t buffer_size = kMinimumReadBufferSize;  // at least 1
};

struct HashRange {
  const ScanPath& path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  // The length the file had when the scan measured it. A file found with another length has
  // changed since, and its hash must not be compared with those of files it was equal to then:
  // the call fails with kFileChangedMessage.
  std::optional<std::uint64_t> expected_file_len = std::nullopt;
};

inline constexpr std::string_view kFileChangedMessage = "the file changed size during the scan";

// Failures to open or read come back as the system's error; nothing is reported, cache failures
// included.
Result<FileHash> hash_file_uncached(const FileHasher& hasher, const HashRange& range);

// Nothing on failure. A file that no longer exists drops out silently; any other failure is one
// warning to `observer`, "Failed to compute hash of file {path}: {error}".
std::optional<FileHash> hash_range_cached(const FileHasher& hasher, const HashRange& range,
                                          ScanObserver& observer);

// As hash_range_cached, for whole-file reads: reports every byte read as progress, or the range's
// length when the cache answers, and tells the system the file is read front to back.
std::optional<FileHash> hash_contents_cached(const FileHasher& hasher, const HashRange& range,
                                             ScanObserver& observer);

// An open file and the position of its next read.
class RangeReader {
 public:
  RangeReader(platform::FileReader file, std::uint64_t position)
      : file_(std::move(file)), position_(position) {}

  // The count read, 0 at end of file; moves the position past what was read.
  Result<std::size_t> read(std::span<std::byte> buffer);
  void advise_sequential() const { file_.advise_sequential(); }
  std::uint64_t file_len_at_open() const { return file_.len_at_open(); }
  // Bytes from the position to the end of the file as it was when opened.
  std::uint64_t remaining_at_open() const {
    return file_.len_at_open() > position_ ? file_.len_at_open() - position_ : 0;
  }

 private:
  platform::FileReader file_;
  std::uint64_t position_;
};

Result<RangeReader> read_range(const ScanPath& path, std::uint64_t offset);

// Asks the system to start reading the range into memory and returns without waiting for it;
// true when the range was in memory already, and nothing was asked. A file that
// cannot be opened, or is no regular file, is passed over without a word (false).
bool read_range_ahead(const ScanPath& path, std::uint64_t offset, std::uint64_t length);

// Without a cache both do nothing. Cache failures are warnings to `observer` (dropped without one)
// that name `path`, the file the key was made for: a failed load then counts as a miss, a failed
// store is otherwise ignored.
std::optional<FileHash> cache_load(const FileHasher& hasher, const ScanPath& path,
                                   const CacheKey& key, const FileInfo& info,
                                   ScanObserver* observer);
void cache_store(const FileHasher& hasher, const ScanPath& path, const CacheKey& key,
                 const FileInfo& info, std::uint64_t length, const FileHash& hash,
                 ScanObserver* observer);

}  // namespace twinsift::scanner
