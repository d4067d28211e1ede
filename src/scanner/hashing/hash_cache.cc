/*
 * Caches file range hashes in an LMDB store inside a per-user cache folder, keyed by device, file
 * index, offset and length. `cache_open` shares one LMDB environment per canonical folder through
 * a process-wide registry with a user count. Each HashCache holds a shared Store, and the last
 * Store released syncs the environment, closes it, and removes its registry entry. `cache_get` and
 * `cache_put` each run a single short transaction and convert keys and values to and from fixed
 * little-endian byte layouts. A stored hash counts as a hit only while the file's modification
 * time in milliseconds and its length still match what was recorded.
 */
#include "scanner/hashing/hash_cache.h"

#include <fmt/format.h>
#include <lmdb.h>

#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/cache_directory.h"
#include "platform/create_directories.h"
#include "platform/filesystem.h"
#include "platform/os_error.h"

namespace twinsift::scanner {
namespace {

// Every hashing thread may hold a read transaction at once; each reader slot costs 64 bytes of
// the lock file.
constexpr unsigned kMaxReaders = 1024;

// Writes the value least significant byte first, so the stored layout does not depend on the
// host's byte order; get_u64 reads the same order back.
void put_u64(std::uint8_t* out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t get_u64(const std::uint8_t* in) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

std::optional<FileHash> parse_hash_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  FileHash value;
  for (const char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Before each shift, a set bit in the top four bits of `high` would be pushed past bit 128, so
    // the text is rejected. Leading zeros never set those bits, so "00ff" and "ff" parse to the
    // same value, and 33 digits are accepted only if the first is 0.
    if (value.high >> 60 != 0) return std::nullopt;  // a fifth bit past 128
    value.high = (value.high << 4) | (value.low >> 60);
    value.low = (value.low << 4) | digit;
  }
  return value;
}

// The store's text for its own codes; the system's, in the usual form, for an errno.
Error store_error(std::string_view message_prefix, int code) {
  // LMDB's own error codes are negative and errno values are positive, which is what the sign test
  // relies on to pick the message source.
  Error error = code > 0 ? platform::os_error(code) : plain_error(mdb_strerror(code));
  error.message.insert(0, message_prefix);
  return error;
}

constexpr std::string_view kRetrieveFailed = "Failed to retrieve entry from cache: ";
constexpr std::string_view kWriteFailed = "Failed to write entry to cache: ";

// LMDB allows one environment per file per process: a second one would lose the first one's
// file locks when closed. Every HashCache::Store of one folder therefore shares one entry here.
struct OpenEnvironment {
  MDB_env* env = nullptr;
  MDB_dbi tree = 0;
  // Number of live Stores using this environment; the environment is closed when it drops to zero.
  std::size_t users = 0;
};

// Never destroyed, so that a cache still held by a static object can close at exit.
std::mutex& registry_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::map<std::string, OpenEnvironment>& registry() {
  static auto* open = new std::map<std::string, OpenEnvironment>;
  return *open;
}

Result<OpenEnvironment> open_environment(const std::string& folder, std::uint64_t map_size) {
  MDB_env* env = nullptr;
  if (const int code = mdb_env_create(&env); code != 0) return store_error("", code);
  // Every failure after the environment has been created closes it before returning, so no
  // half-opened environment is left behind.
  const auto fail = [&](int code) {
    mdb_env_close(env);
    return store_error("", code);
  };
  int code = mdb_env_set_maxdbs(env, 1);
  if (code == 0) code = mdb_env_set_mapsize(env, static_cast<std::size_t>(map_size));
  if (code == 0) code = mdb_env_set_maxreaders(env, kMaxReaders);
  if (code != 0) return fail(code);
  // No fsync per entry: after a system crash recent entries may be gone, and a lost entry only
  // means hashing the range again. Reader slots belong to transactions, not threads, so pool
  // threads that come and go never exhaust them.
  code = mdb_env_open(env, folder.c_str(), MDB_NOTLS | MDB_NOSYNC | MDB_NOMETASYNC, 0600);
  if (code != 0) return fail(code);
  int stale_readers = 0;
  // The count of cleared slots and the call's result are not used; opening goes ahead whatever it
  // returns.
  mdb_reader_check(env, &stale_readers);  // slots left behind by crashed processes

  MDB_txn* txn = nullptr;
  if (code = mdb_txn_begin(env, nullptr, 0, &txn); code != 0) return fail(code);
  // The named tree includes hash_kind_name(), so hashes of a different kind live in their own tree
  // within the same files.
  const std::string tree_name = fmt::format("hash_db:{}", hash_kind_name());
  MDB_dbi tree = 0;
  if (code = mdb_dbi_open(txn, tree_name.c_str(), MDB_CREATE, &tree); code != 0) {
    mdb_txn_abort(txn);
    return fail(code);
  }
  if (code = mdb_txn_commit(txn); code != 0) return fail(code);
  // The dbi handle opened in the committed transaction stays usable for the whole environment. The
  // user count starts at 0 and cache_open raises it for each Store it makes.
  return OpenEnvironment{env, tree, 0};
}

}  // namespace

struct HashCache::Store {
  Store(std::string key, MDB_env* env, MDB_dbi tree)
      : registry_key(std::move(key)), env(env), tree(tree) {}
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  ~Store() {
    std::lock_guard lock(registry_mutex());
    auto found = registry().find(registry_key);
    // Decrementing and closing happen under the registry lock, so a concurrent cache_open either
    // finds the entry still open or opens a new environment after it has been erased.
    if (found == registry().end() || --found->second.users != 0) return;
    // Entries were written without flushing; hand them to the disk before leaving.
    mdb_env_sync(env, 1);
    mdb_env_close(env);
    registry().erase(found);
  }

  const std::string registry_key;
  MDB_env* const env;
  const MDB_dbi tree;
};

struct HashCacheAccess {
  // Gives the free functions below the HashCache constructor from a Store and read access to a
  // cache's Store.
  static HashCache make(std::shared_ptr<const HashCache::Store> store) {
    return HashCache(std::move(store));
  }
  static const HashCache::Store& store(const HashCache& cache) { return *cache.store_; }
};

CacheKey cache_key(const FileId& file_id, std::uint64_t offset, std::uint64_t length) {
  return CacheKey{file_id.device, file_id.file_index, offset, length};
}

std::array<std::uint8_t, kCacheKeySize> cache_key_bytes(const CacheKey& key) {
  // Layout of the five fields, 8 bytes each: device at 0, file index low half at 8 and high half
  // at 16, offset at 24, length at 32.
  std::array<std::uint8_t, kCacheKeySize> bytes{};
  put_u64(&bytes[0], key.device);
  put_u64(&bytes[8], key.file_index.low);
  put_u64(&bytes[16], key.file_index.high);
  put_u64(&bytes[24], key.offset);
  put_u64(&bytes[32], key.length);
  return bytes;
}

std::array<std::uint8_t, kCachedFileInfoSize> cached_info_bytes(const CachedFileInfo& info) {
  std::array<std::uint8_t, kCachedFileInfoSize> bytes{};
  const std::string text = hash_to_hex(info.hash);
  put_u64(&bytes[0], info.modified_timestamp_ms);
  put_u64(&bytes[8], info.file_len);
  put_u64(&bytes[16], info.data_len);
  // Bytes 24–31 hold the hex text's length, and the text follows from byte 32. The rest of the
  // fixed-size array stays zero and is stored with the value; cached_info_from_bytes reads only
  // `text_length` bytes of it.
  put_u64(&bytes[24], text.size());
  for (std::size_t i = 0; i < text.size(); ++i) bytes[32 + i] = static_cast<std::uint8_t>(text[i]);
  return bytes;
}

Result<CachedFileInfo> cached_info_from_bytes(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kFixed = 32;
  if (bytes.size() < kFixed) {
    return plain_error(
        fmt::format("the stored value has {} bytes, too few for its fields", bytes.size()));
  }
  CachedFileInfo info;
  info.modified_timestamp_ms = get_u64(&bytes[0]);
  info.file_len = get_u64(&bytes[8]);
  info.data_len = get_u64(&bytes[16]);
  const std::uint64_t text_length = get_u64(&bytes[24]);
  // `bytes.size()` is at least 32 here, so the subtraction cannot wrap; a length field pointing
  // past the stored bytes is reported instead of being read.
  if (text_length > bytes.size() - kFixed) {
    return plain_error(fmt::format("the stored value has {} bytes, too few for a hash text of {}",
                                   bytes.size(), text_length));
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data() + kFixed),
                              static_cast<std::size_t>(text_length));
  const std::optional<FileHash> hash = parse_hash_text(text);
  if (!hash) return plain_error("the stored hash text is not a hexadecimal number of 128 bits");
  info.hash = *hash;
  return info;
}

std::uint64_t modified_timestamp_ms(std::uint64_t modified_ticks) {
  // Ticks before the 1970 offset map to 0 instead of wrapping around.
  if (modified_ticks < kTicksFrom1601To1970) return 0;
  const std::uint64_t since_1970 = modified_ticks - kTicksFrom1601To1970;
  // The arithmetic treats ticks as 10'000'000 per second, taking whole seconds times 1000 plus the
  // leftover ticks divided by 10'000. Example: 25'000'000 ticks after 1970 give 2 × 1000 + 500 =
  // 2500 ms.
  return since_1970 / 10'000'000 * 1'000 + since_1970 % 10'000'000 / 10'000;
}

Result<ScanPath> hash_cache_folder(const std::optional<std::string>& user_cache_directory) {
  if (!user_cache_directory) return plain_error("Could not obtain user cache directory ");
  Result<ScanPath> base = path_from_std(*user_cache_directory);
  if (!base) return base.error();
  return path_child(*base, "file-dedupe");
}

Result<HashCache> cache_dir() {
  Result<ScanPath> folder = hash_cache_folder(platform::user_cache_directory());
  if (!folder) return folder.error();
  return cache_open(*folder);
}

Result<HashCache> cache_open(const ScanPath& folder, std::uint64_t map_size) {
  const std::string text = path_to_string(folder);
  if (Result<void> made = platform::create_directories(text); !made) {
    return error_in_context(made.error(), fmt::format("Could not create hash database directory {}",
                                                      path_quoted(folder)));
  }
  // Two spellings of one folder must still share one environment.
  Result<std::string> canonical = platform::canonical_path(text);
  // If the canonical form cannot be obtained, the spelling as given becomes the key, and the
  // environment is always opened with that spelling.
  const std::string registry_key = canonical ? *canonical : text;

  std::lock_guard lock(registry_mutex());
  auto found = registry().find(registry_key);
  if (found == registry().end()) {
    Result<OpenEnvironment> opened = open_environment(text, map_size);
    if (!opened) {
      return error_in_context(
          opened.error(), fmt::format("Failed to open hash database at {}", path_quoted(folder)));
    }
    // A failed open leaves no registry entry, so the next cache_open of the folder tries again.
    found = registry().emplace(registry_key, *opened).first;
  }
  auto store =
      std::make_shared<const HashCache::Store>(registry_key, found->second.env, found->second.tree);
  // Raised only once the Store exists, under the same lock its destructor takes, so the count
  // always equals the number of live Stores.
  ++found->second.users;
  return HashCacheAccess::make(std::move(store));
}

Result<std::optional<CacheHit>> cache_get(const HashCache& cache, const CacheKey& key,
                                          const FileInfo& current) {
  const HashCache::Store& store = HashCacheAccess::store(cache);
  std::array<std::uint8_t, kCacheKeySize> key_bytes = cache_key_bytes(key);
  MDB_val key_value{key_bytes.size(), key_bytes.data()};

  MDB_txn* txn = nullptr;
  // A read-only transaction per lookup. With MDB_NOTLS its reader slot is freed on abort,
  // whichever thread ran it.
  if (const int code = mdb_txn_begin(store.env, nullptr, MDB_RDONLY, &txn); code != 0) {
    return store_error(kRetrieveFailed, code);
  }
  MDB_val found{};
  const int code = mdb_get(txn, store.tree, &key_value, &found);
  if (code != 0) {
    mdb_txn_abort(txn);
    // A missing key is a cache miss, not an error.
    if (code == MDB_NOTFOUND) return std::optional<CacheHit>();
    return store_error(kRetrieveFailed, code);
  }
  // The value lives in the map only while the transaction is open.
  Result<CachedFileInfo> stored = cached_info_from_bytes(std::span<const std::uint8_t>(
      static_cast<const std::uint8_t*>(found.mv_data), found.mv_size));
  mdb_txn_abort(txn);
  if (!stored) return plain_error(fmt::format("{}{}", kRetrieveFailed, stored.error().message));

  // A changed modification time or length turns a stored entry into a miss, so the range is hashed
  // again and cache_put overwrites the entry.
  if (stored->modified_timestamp_ms != modified_timestamp_ms(current.metadata.modified_ticks) ||
      stored->file_len != current.metadata.len) {
    return std::optional<CacheHit>();
  }
  return std::optional<CacheHit>(CacheHit{stored->hash, stored->data_len});
}

Result<void> cache_put(const HashCache& cache, const CacheKey& key, const FileInfo& info,
                       std::uint64_t data_len, const FileHash& hash) {
  const HashCache::Store& store = HashCacheAccess::store(cache);
  std::array<std::uint8_t, kCacheKeySize> key_bytes = cache_key_bytes(key);
  std::array<std::uint8_t, kCachedFileInfoSize> value_bytes = cached_info_bytes(CachedFileInfo{
      modified_timestamp_ms(info.metadata.modified_ticks), info.metadata.len, data_len, hash});
  MDB_val key_value{key_bytes.size(), key_bytes.data()};
  MDB_val value{value_bytes.size(), value_bytes.data()};

  // Writers queue on the environment's own lock.
  MDB_txn* txn = nullptr;
  if (const int code = mdb_txn_begin(store.env, nullptr, 0, &txn); code != 0) {
    return store_error(kWriteFailed, code);
  }
  // Flags 0 replace any value already stored under the key.
  if (const int code = mdb_put(txn, store.tree, &key_value, &value, 0); code != 0) {
    mdb_txn_abort(txn);
    return store_error(kWriteFailed, code);
  }
  // On a failed commit LMDB has already freed the transaction, so there is nothing to abort here.
  if (const int code = mdb_txn_commit(txn); code != 0) return store_error(kWriteFailed, code);
  return {};
}

}  // namespace twinsift::scanner
