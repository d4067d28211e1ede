/*
 * Hashes one byte range of a file. When the hasher has a persistent cache and the file's identity,
 * time and length still match an entry, the stored hash is used; fresh hashes are stored back.
 * Reading goes through RangeReader, which keeps its own position, into a per-thread buffer reused
 * across calls. The entry points differ in reporting: hash_file_uncached returns errors and
 * reports nothing, the range entry point warns, and the contents entry point also counts hashed
 * bytes as progress. Failures become warnings, except for files that have vanished.
 */
#include "scanner/hashing/range_hasher.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/filesystem.h"

namespace twinsift::scanner {
namespace {

// Where a hashing call reports: warnings (to nobody when `observer` is null) and, when
// `count_bytes` is set, the bytes it hashed as progress.
struct Reporting {
  ScanObserver* observer = nullptr;
  bool count_bytes = false;

  void bytes(std::uint64_t amount) const {
    // count_bytes is set only together with an observer, as the contents entry point does.
    if (count_bytes) observer->progress(amount);
  }
};

// Reused by every hashing call on the thread and only ever grown, so a large buffer stays
// allocated for the thread's life.
thread_local std::vector<std::byte> thread_read_buffer;
thread_local bool thread_read_buffer_held = false;

// The calling thread's read buffer, lent to one hashing call for its lifetime.
class BorrowedReadBuffer {
 public:
  explicit BorrowedReadBuffer(std::uint64_t minimum_size) {
    assert(minimum_size >= 1);
    // Nested calls would both read into this one buffer.
    assert(!thread_read_buffer_held && "range hashing nested on one thread");
    thread_read_buffer_held = true;
    const std::uint64_t wanted = std::max(minimum_size, kMinimumReadBufferSize);
    // Never shrinks: a smaller request reuses the larger buffer, and bytes() hands out all of it.
    if (thread_read_buffer.size() < wanted) thread_read_buffer.resize(wanted);
  }
  BorrowedReadBuffer(const BorrowedReadBuffer&) = delete;
  BorrowedReadBuffer& operator=(const BorrowedReadBuffer&) = delete;
  ~BorrowedReadBuffer() { thread_read_buffer_held = false; }

  std::span<std::byte> bytes() const { return thread_read_buffer; }
};

// Reads and hashes the range; the file is closed when this returns.
Result<FileHash> read_and_hash(const FileHasher& hasher, const HashRange& range,
                               const Reporting& reporting) {
  Result<RangeReader> file = read_range(range.path, range.offset);
  if (!file) return file.error();
  // A length different from the one the walk saw means the file changed, and its hash would no
  // longer fit its group.
  if (range.expected_file_len && file->file_len_at_open() != *range.expected_file_len) {
    return plain_error(std::string(kFileChangedMessage));
  }
  // Whole-file reads ask for sequential access; the short prefix and suffix reads do not.
  if (reporting.count_bytes) file->advise_sequential();

  MetroState state = metro_new();
  {
    // The destructor clears the held flag at the end of this block, on early error returns too.
    const BorrowedReadBuffer buffer(hasher.buffer_size);
    // A range reaching past the end stops at the end the file had when opened, without a last
    // read that finds nothing; a file that shrank since ends earlier, at its new end.
    const std::uint64_t length = std::min(range.length, file->remaining_at_open());
    std::uint64_t consumed = 0;
    while (consumed < length) {
      // Each read asks for at most the buffer size, and never for bytes past `length`.
      const std::size_t wanted = static_cast<std::size_t>(
          std::min<std::uint64_t>(length - consumed, buffer.bytes().size()));
      Result<std::size_t> count = file->read(buffer.bytes().first(wanted));
      if (!count) return count.error();
      if (*count == 0) break;  // end of file: the range is hashed as far as the file goes
      metro_update(state, buffer.bytes().first(*count));
      reporting.bytes(*count);
      consumed += *count;
    }
  }
  return metro_finish(state);
}

Result<FileHash> hash_range(const FileHasher& hasher, const HashRange& range,
                            const Reporting& reporting) {
  // Without the file's identity there is no key; the range is then simply hashed.
  std::optional<FileInfo> info;
  if (hasher.cache) {
    // A failed info read is not an error here: the range is hashed without the cache.
    if (Result<FileInfo> read = read_file_info(range.path)) info = *read;
  }
  // Checked before the cache lookup, so a size change fails the same way whether or not an entry
  // exists.
  if (info && range.expected_file_len && info->metadata.len != *range.expected_file_len) {
    return plain_error(std::string(kFileChangedMessage));
  }
  std::optional<CacheKey> key;
  if (info) {
    // The key holds the requested length, so a short file hashed with prefix length P is keyed
    // under P, not under its real length.
    key = cache_key(info->file_id, range.offset, range.length);
    if (std::optional<FileHash> stored =
            cache_load(hasher, range.path, *key, *info, reporting.observer)) {
      // A hit counts the requested length as progress, as if those bytes had been read.
      reporting.bytes(range.length);
      return *stored;
    }
  }

  Result<FileHash> hash = read_and_hash(hasher, range, reporting);
  if (hash && key) {
    // Only successful hashes are stored. A failed store becomes a warning and the hash is still
    // answered.
    cache_store(hasher, range.path, *key, *info, range.length, *hash, reporting.observer);
  }
  return hash;
}

std::optional<FileHash> warn_on_failure(const HashRange& range, Result<FileHash> hash,
                                        ScanObserver& observer) {
  if (hash) return *hash;
  // The walk found the file, so not-found means it was removed since: no news for the user.
  if (hash.error().kind() != ErrorKind::kNotFound) {
    const std::string path_text = path_to_string(range.path);
    observer.warning({unread_kind(hash.error(), WarningKind::kFileUnread), path_text,
                      hash.error().message,
                      fmt::format("Failed to compute hash of file {}: {}", path_quoted(range.path),
                                  hash.error().message)});
  }
  return std::nullopt;
}

}  // namespace

Result<std::size_t> RangeReader::read(std::span<std::byte> buffer) {
  Result<std::size_t> count = file_.read_at(position_, buffer);
  // The position moves only by what was read, so a failed read leaves it where it was.
  if (count) position_ += *count;
  return count;
}

Result<RangeReader> read_range(const ScanPath& path, std::uint64_t offset) {
  Result<platform::FileReader> file = platform::FileReader::open(path_to_string(path));
  if (!file) return file.error();
  return RangeReader(std::move(*file), offset);
}

bool read_range_ahead(const ScanPath& path, std::uint64_t offset, std::uint64_t length) {
  Result<platform::FileReader> file = platform::FileReader::open(path_to_string(path));
  if (!file) return false;
  // Nothing to do when the span is already resident; true tells the caller so.
  if (file->in_memory(offset, length)) return true;
  file->advise_will_need(offset, length);
  // False after a hint alone: the bytes may still be loading.
  return false;
}

Result<FileHash> hash_file_uncached(const FileHasher& hasher, const HashRange& range) {
  // Without an observer, cache warnings are dropped and no progress is counted. The cache is still
  // used when the hasher has one, and errors are returned rather than warned.
  return hash_range(hasher, range, Reporting{});
}

std::optional<FileHash> hash_range_cached(const FileHasher& hasher, const HashRange& range,
                                          ScanObserver& observer) {
  return warn_on_failure(range, hash_range(hasher, range, Reporting{&observer, false}), observer);
}

std::optional<FileHash> hash_contents_cached(const FileHasher& hasher, const HashRange& range,
                                             ScanObserver& observer) {
  return warn_on_failure(range, hash_range(hasher, range, Reporting{&observer, true}), observer);
}

std::optional<FileHash> cache_load(const FileHasher& hasher, const ScanPath& path,
                                   const CacheKey& key, const FileInfo& info,
                                   ScanObserver* observer) {
  if (!hasher.cache) return std::nullopt;
  // cache_get compares modification time and length with `info` itself, so a stale entry comes
  // back as a miss, not an error.
  Result<std::optional<CacheHit>> found = cache_get(*hasher.cache, key, info);
  if (!found) {
    if (observer != nullptr) {
      const std::string path_text = path_to_string(path);
      observer->warning(
          {WarningKind::kCacheEntry, path_text, found.error().message,
           fmt::format("Failed to load hash of file {} (file id = {}) from the cache: {}",
                       path_quoted(path), file_id_text(info.file_id), found.error().message)});
    }
    // A failed lookup is treated as a miss, so the file is then read and hashed.
    return std::nullopt;
  }
  if (!*found) return std::nullopt;
  return (*found)->hash;
}

void cache_store(const FileHasher& hasher, const ScanPath& path, const CacheKey& key,
                 const FileInfo& info, std::uint64_t length, const FileHash& hash,
                 ScanObserver* observer) {
  if (!hasher.cache) return;
  Result<void> stored = cache_put(*hasher.cache, key, info, length, hash);
  if (!stored && observer != nullptr) {
    const std::string path_text = path_to_string(path);
    observer->warning(
        {WarningKind::kCacheEntry, path_text, stored.error().message,
         fmt::format("Failed to store hash of file {} (file id = {}) in the cache: {}",
                     path_quoted(path), file_id_text(info.file_id), stored.error().message)});
  }
}

}  // namespace twinsift::scanner
