// The persistent hash cache: range hashes of files kept between scans, so that a later scan
// takes the hash of an unchanged file without reading it.
//
// An entry is keyed by the file's identity and the range (offset and requested length) and holds
// the hash with the file's modification time (to the millisecond) and length when it was hashed;
// a lookup answers the hash only while both still match. Entries are never removed, only
// replaced by a later store under the same key.
//
// The store is an LMDB environment in one folder, with one named tree per hash kind. A HashCache
// may be copied and used from any number of threads at once; opening one folder twice in a
// process shares one environment. Every failure is answered as an Error whose message is meant
// for the user; nothing here logs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/result.h"
#include "scanner/hashing/hasher.h"
#include "scanner/paths/path.h"
#include "scanner/pipeline/file_id.h"

namespace twinsift::scanner {

struct CacheKey {
  std::uint64_t device = 0;
  FileIndex file_index;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // the requested length, not the count that was read
};

struct CachedFileInfo {
  std::uint64_t modified_timestamp_ms = 0;
  std::uint64_t file_len = 0;
  std::uint64_t data_len = 0;
  FileHash hash;
};

inline constexpr std::size_t kCacheKeySize = 40;
inline constexpr std::size_t kCachedFileInfoSize = 64;

// Room the store may grow to. The file is sparse, so only what entries use takes disk space;
// about 8 million entries fit.
inline constexpr std::uint64_t kHashCacheMapSize = std::uint64_t{1} << 30;

CacheKey cache_key(const FileId& file_id, std::uint64_t offset, std::uint64_t length);

// Integers little-endian; the file index low word first.
std::array<std::uint8_t, kCacheKeySize> cache_key_bytes(const CacheKey& key);
// Integers little-endian, then the hash's 32-digit text after its length.
std::array<std::uint8_t, kCachedFileInfoSize> cached_info_bytes(const CachedFileInfo& info);
// Accepts any hash text of hexadecimal digits (an optional leading "+") whose value fits in 128
// bits; bytes after the text are ignored. Fails on a short value or a text that does not decode.
Result<CachedFileInfo> cached_info_from_bytes(std::span<const std::uint8_t> bytes);

// Milliseconds since 1970 of a modification time in 100-ns ticks since 1601; 0 before 1970.
std::uint64_t modified_timestamp_ms(std::uint64_t modified_ticks);

// The open cache. Made by cache_open and cache_dir only.
class HashCache {
 public:
  struct Store;  // defined where the store is implemented

 private:
  friend struct HashCacheAccess;
  explicit HashCache(std::shared_ptr<const Store> store) : store_(std::move(store)) {}
  std::shared_ptr<const Store> store_;  // the environment closes when the last copy goes
};

// The cache's folder under a user cache directory ("file-dedupe"); the message "Could not obtain
// user cache directory " when there is none.
Result<ScanPath> hash_cache_folder(const std::optional<std::string>& user_cache_directory);

// Opens the cache in the folder for this user's cache data.
Result<HashCache> cache_dir();
// Opens the cache in `folder`, creating the folder and the store when they are missing.
// `map_size` bounds the store; a store file already larger keeps its size, and a folder already
// open in this process keeps the bound it was opened with.
Result<HashCache> cache_open(const ScanPath& folder, std::uint64_t map_size = kHashCacheMapSize);

struct CacheHit {
  FileHash hash;
  std::uint64_t data_len = 0;
};

// The stored hash when the entry exists and the file's modification time and length still match
// `current`; nothing when missing or stale.
Result<std::optional<CacheHit>> cache_get(const HashCache& cache, const CacheKey& key,
                                          const FileInfo& current);
// Replaces whatever was stored under `key`. A full store is an error like any other.
Result<void> cache_put(const HashCache& cache, const CacheKey& key, const FileInfo& info,
                       std::uint64_t data_len, const FileHash& hash);

}  // namespace twinsift::scanner
