/*
 * Checks FileHasher's three entry points on ranges of a file. hash_file_uncached returns a Result
 * and adds no warnings. hash_range_cached and hash_contents_cached return an optional hash, report
 * failures to the observer as warnings, and consult the hasher's HashCache when it has one. A
 * range is a path, an offset and a length; bytes past the end of the file are simply absent, so
 * every answer must equal direct_hash of the bytes that exist. The fixture writes a random file of
 * kSize bytes and records warnings and progress through a RecordingObserver. Cache tests rewrite
 * files while keeping their length and modification time, so a cache hit shows itself by answering
 * the old hash.
 */
#include "scanner/hashing/range_hasher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/special_files.h"
#include "scanner/hashing/raw_cache_entry.h"
#include "scanner/pipeline/recording_observer.h"
#include "scratch_dir.h"

namespace twinsift::scanner {
namespace {

namespace fs = std::filesystem;
using twinsift::testing::ScratchDir;

// Three whole read buffers and a bit, so ranges can start, end and cross inside and between them.
constexpr std::size_t kSize = 3 * 65'536 + 123;

// The same seed always gives the same bytes, so a rewrite with another seed has different content
// of the same size.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

FileHash direct_hash(std::string_view bytes) {
  MetroState state = metro_new();
  metro_update(state, bytes);
  return metro_finish(state);
}

// The hash of the range's bytes that exist in `content`.
FileHash expected_hash(std::string_view content, std::uint64_t offset, std::uint64_t length) {
  // An offset at or past the end leaves no bytes, and substr would throw there. Below the end,
  // substr clamps the length to the bytes that remain.
  if (offset >= content.size()) return direct_hash("");
  return direct_hash(content.substr(offset, length));
}

// A file of random bytes, and an observer that keeps the warnings and the bytes reported.
class RangeHashing : public ::testing::Test {
 protected:
  void SetUp() override {
    content_ = random_bytes(kSize, 1);
    data_ = *path_from_std(dir_.write("data", content_));
  }

  std::vector<std::string> take_warnings() { return observer_.take_warnings(); }
  // The observer adds up the byte counts reported as progress; this reads that running total.
  std::uint64_t bytes_reported() const { return observer_.pending_progress(); }

  // Each call opens the store in the folder again. If the open fails, the test is marked failed
  // and the hasher has no cache.
  FileHasher cached_hasher(std::string_view folder = "cache") const {
    Result<HashCache> cache = cache_open(*path_from_std(dir_.at(std::string(folder))));
    EXPECT_TRUE(cache.ok()) << cache.error().message;
    return FileHasher{cache ? std::optional<HashCache>(*cache) : std::nullopt};
  }

  // Other bytes of the same length with the same modification time: only a cache hit can still
  // answer the hash of the old content.
  void rewrite_in_place(const std::string& path, std::string_view content) const {
    // Saves the time first, because writing the new bytes changes it; the size must already match.
    const auto modified = fs::last_write_time(path);
    ASSERT_EQ(fs::file_size(path), content.size());
    dir_.write(fs::path(path).filename(), content);
    fs::last_write_time(path, modified);
  }

  ScratchDir dir_{"range-hasher"};
  testing::RecordingObserver observer_;
  std::string content_;
  std::optional<ScanPath> data_;
};

TEST_F(RangeHashing, RangesHashLikeTheSameBytesFedDirectly) {
  const struct {
    const char* what;
    std::uint64_t offset, length;
  } ranges[] = {
      {"empty range", 0, 0},
      {"prefix", 0, 4'096},
      {"whole file", 0, kSize},
      {"prefix longer than the file", 0, kSize + 5'000},
      {"suffix", kSize - 4'096, 4'096},
      {"across the first buffer boundary", 65'530, 20},
      {"one buffer long, off its boundary", 1, 65'536},
      {"exactly the second buffer", 65'536, 65'536},
      {"several buffers", 7, 3 * 65'536},
      {"past the end", kSize - 10, 100},
      {"starting at the end", kSize, 10},
      {"starting past the end", kSize + 5, 10},
  };
  for (const std::uint64_t buffer_size : {std::uint64_t{1}, std::uint64_t{100'000}}) {
    // With a buffer of 1 every byte is read separately; 100,000 covers several ranges in one read.
    const FileHasher hasher{std::nullopt, buffer_size};
    for (const auto& r : ranges) {
      SCOPED_TRACE(::testing::Message() << r.what << ", buffer size " << buffer_size);
      const HashRange range{*data_, r.offset, r.length};
      const FileHash expected = expected_hash(content_, r.offset, r.length);
      const Result<FileHash> uncached = hash_file_uncached(hasher, range);
      ASSERT_TRUE(uncached.ok()) << uncached.error().message;
      EXPECT_EQ(*uncached, expected);
      // No cache is set here, so the cached entry points must read the file and agree with the
      // uncached one.
      EXPECT_EQ(hash_range_cached(hasher, range, observer_), expected);
      EXPECT_EQ(hash_contents_cached(hasher, range, observer_), expected);
    }
  }
  // A prefix longer than the file hashes exactly the whole file.
  EXPECT_EQ(expected_hash(content_, 0, kSize + 5'000), direct_hash(content_));
  EXPECT_TRUE(take_warnings().empty());
}

TEST_F(RangeHashing, AnEmptyFileHashesTheEmptyInput) {
  const ScanPath empty = *path_from_std(dir_.write("empty", ""));
  // The hash of no input at all: a fresh state finished at once.
  const FileHash nothing = metro_finish(metro_new());
  const FileHasher hasher;
  // An empty file answers the empty-input hash whatever the offset or length.
  for (const std::uint64_t offset : {0, 5}) {
    for (const std::uint64_t length : {0, 1, 100'000}) {
      const HashRange range{empty, offset, length};
      EXPECT_EQ(hash_file_uncached(hasher, range).value(), nothing);
      EXPECT_EQ(hash_range_cached(hasher, range, observer_), nothing);
    }
  }
}

TEST_F(RangeHashing, TheContentsHashingReportsTheBytesReadAsProgress) {
  const FileHasher hasher;
  // Asking for 1,000 bytes past the end reports only the kSize bytes that were read.
  ASSERT_TRUE(hash_contents_cached(hasher, {*data_, 0, kSize + 1'000}, observer_));
  EXPECT_EQ(bytes_reported(), kSize);
  // This range has 30 bytes inside the file and 20 beyond it, so 30 is added.
  ASSERT_TRUE(hash_contents_cached(hasher, {*data_, kSize - 30, 50}, observer_));
  EXPECT_EQ(bytes_reported(), kSize + 30);
  // hash_range_cached reports no progress, so the total stays the same.
  ASSERT_TRUE(hash_range_cached(hasher, {*data_, 0, kSize}, observer_));
  EXPECT_EQ(bytes_reported(), kSize + 30);
}

TEST_F(RangeHashing, FailuresAreAnsweredOrWarnedAsEachEntryPointSays) {
  // A FIFO with no writer, which the hasher must refuse without waiting on it.
  ASSERT_TRUE(platform::testing::make_fifo(dir_.at("pipe")).ok());
  fs::create_directory(dir_.path() / "a folder");
  const auto path = [&](const std::string& name) { return *path_from_std(dir_.at(name)); };
  const auto warning = [&](const std::string& name, std::string_view error) {
    return "Failed to compute hash of file " + path_quoted(path(name)) + ": " + std::string(error);
  };
  std::string too_long;
  while (too_long.size() < 4'096) too_long += std::string(250, 'l') + "/";
  // Components of 250 characters are joined until the path exceeds 4,096 bytes, which the OS
  // refuses with error 36.
  too_long += "file";
  const struct {
    std::string name;
    std::string error;  // of hash_file_uncached
    bool warned;        // by the other two
    WarningKind kind = WarningKind::kFileUnread;
  } cases[] = {
      {"missing", "No such file or directory (os error 2)", false},
      {"data/below a file", "Not a directory (os error 20)", false},
      {"a folder", "Is a directory (os error 21)", true},
      {"pipe", "Not a regular file", true},  // answered at once, never waited on
      {too_long, "File name too long (os error 36)", true, WarningKind::kPathTooLong},
  };
  // Each case is run twice: without a cache and with one.
  for (const FileHasher& hasher : {FileHasher{}, cached_hasher()}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << (hasher.cache ? ", cached" : ""));
      const ScanPath file = path(c.name);
      const HashRange range{file, 0, 4'096};
      const Result<FileHash> uncached = hash_file_uncached(hasher, range);
      // hash_file_uncached reports the failure in its result only, never as a warning.
      ASSERT_FALSE(uncached.ok());
      EXPECT_EQ(uncached.error().message, c.error);
      EXPECT_TRUE(take_warnings().empty());

      // A missing path, or one below a regular file, gives no hash from the cached entry points
      // and no warning. The other cases give one warning from each entry point, so two in all.
      EXPECT_EQ(hash_range_cached(hasher, range, observer_), std::nullopt);
      EXPECT_EQ(hash_contents_cached(hasher, range, observer_), std::nullopt);
      const std::vector<std::string> expected =
          c.warned ? std::vector{warning(c.name, c.error), warning(c.name, c.error)}
                   : std::vector<std::string>{};
      const std::vector<testing::RecordingObserver::Warning> records =
          observer_.take_warning_records();
      std::vector<std::string> messages;
      for (const auto& record : records) {
        messages.push_back(record.message);
        EXPECT_EQ(record.kind, c.kind);
        EXPECT_EQ(record.path, dir_.at(c.name));
        EXPECT_EQ(record.reason, c.error);
      }
      EXPECT_EQ(messages, expected);
    }
  }
  // No failed case reports any bytes as progress.
  EXPECT_EQ(bytes_reported(), 0u);
}

TEST_F(RangeHashing, ACachedRangeIsAnsweredWithoutReadingTheFile) {
  const FileHasher hasher = cached_hasher();
  // Ten bytes past the end: this length goes into the key and is stored as the entry's data_len.
  const std::uint64_t asked = kSize + 10;
  const FileHash original = direct_hash(content_);
  ASSERT_EQ(hash_contents_cached(hasher, {*data_, 0, asked}, observer_), original);
  // The first call reads the file and reports the kSize bytes that exist.
  EXPECT_EQ(bytes_reported(), kSize);

  // Same length and time, other bytes: the entry still matches, so the file is not read.
  rewrite_in_place(dir_.at("data"), random_bytes(kSize, 2));
  EXPECT_EQ(hash_contents_cached(hasher, {*data_, 0, asked}, observer_), original);
  // A hit adds the asked length, kSize + 10, to the progress, even though nothing was read.
  EXPECT_EQ(bytes_reported(), kSize + asked);
  EXPECT_EQ(hash_range_cached(hasher, {*data_, 0, asked}, observer_), original);
  EXPECT_EQ(hash_file_uncached(hasher, {*data_, 0, asked}).value(), original);
  // A hard link is the same file and shares the entry.
  fs::create_hard_link(dir_.path() / "data", dir_.path() / "link");
  // The hard link has the same file id, so its key finds the same entry.
  EXPECT_EQ(hash_range_cached(hasher, {*path_from_std(dir_.at("link")), 0, asked}, observer_),
            original);
  // Without the cache the new bytes are read.
  EXPECT_EQ(hash_range_cached(FileHasher{}, {*data_, 0, asked}, observer_),
            direct_hash(random_bytes(kSize, 2)));

  // A new length makes the entry stale: the range is read again and its entry replaced.
  const std::string longer = random_bytes(kSize + 1, 3);
  // One byte longer, so the stored file length no longer matches and the entry is stale.
  dir_.write("data", longer);
  EXPECT_EQ(hash_range_cached(hasher, {*data_, 0, asked}, observer_), direct_hash(longer));
  // Takes the file's id and current time and length so the entry can be checked directly.
  const FileInfo info = read_file_info(*data_).value();
  const Result<std::optional<CacheHit>> entry =
      cache_get(*hasher.cache, cache_key(info.file_id, 0, asked), info);
  ASSERT_TRUE(entry.ok() && entry->has_value());
  EXPECT_EQ((*entry)->hash, direct_hash(longer));
  // The entry keeps the asked length as data_len, not the bytes that were read.
  EXPECT_EQ((*entry)->data_len, asked);
  EXPECT_TRUE(take_warnings().empty());
}

// The key includes offset and length, so a prefix, a suffix and the whole file of the same file
// are stored side by side.
TEST_F(RangeHashing, PrefixSuffixAndWholeContentAreSeparateEntries) {
  const FileHasher hasher = cached_hasher();
  const struct {
    std::uint64_t offset, length;
  } ranges[] = {{0, 4'096}, {kSize - 4'096, 4'096}, {0, kSize}};
  for (const auto& r : ranges)
    ASSERT_TRUE(hash_range_cached(hasher, {*data_, r.offset, r.length}, observer_));

  const FileInfo info = read_file_info(*data_).value();
  for (const auto& r : ranges) {
    const Result<std::optional<CacheHit>> entry =
        cache_get(*hasher.cache, cache_key(info.file_id, r.offset, r.length), info);
    ASSERT_TRUE(entry.ok() && entry->has_value()) << r.offset << "+" << r.length;
    EXPECT_EQ((*entry)->hash, expected_hash(content_, r.offset, r.length));
  }
}

TEST_F(RangeHashing, CacheFailuresAreWarnedAndTheHashStillAnswered) {
  const FileInfo info = read_file_info(*data_).value();
  const std::string id = file_id_text(info.file_id);
  const FileHash whole = direct_hash(content_);
  {
    // A store with no room left.
    Result<HashCache> small = cache_open(*path_from_std(dir_.at("small")), 64 * 1024);
    // Fills this store with puts under FileId{} until one fails, so the next put from the hasher
    // must fail too.
    ASSERT_TRUE(small.ok());
    const FileHasher full{*small};
    for (std::uint64_t i = 0;
         cache_put(*full.cache, cache_key(FileId{}, i, 1), info, 1, {}).ok();) {
      ASSERT_LT(++i, 100'000u);
    }
    // A failed store still answers the hash, and it is read from the file.
    EXPECT_EQ(hash_range_cached(full, {*data_, 0, kSize}, observer_), whole);
    // The file was read all the same: the scan left nothing out.
    EXPECT_EQ(observer_.warning_kinds(), std::vector{WarningKind::kCacheEntry});
    // The warning names the file and its file id, then the cache's own error.
    EXPECT_EQ(take_warnings(),
              std::vector<std::string>{
                  "Failed to store hash of file " + dir_.at("data") + " (file id = " + id +
                  ") in the cache: Failed to write entry to cache: MDB_MAP_FULL: Environment "
                  "mapsize limit reached"});
  }
  {
    cached_hasher();  // creates the store and closes it again
    // Five bytes, too few for the fixed fields, stored under the key the next call uses.
    testing::put_raw_cache_value(dir_.at("cache"),
                                 cache_key_bytes(cache_key(info.file_id, 0, kSize)), "short");
    const FileHasher hasher = cached_hasher();
    // A failed load is warned about, then the file is read and the hash answered.
    EXPECT_EQ(hash_range_cached(hasher, {*data_, 0, kSize}, observer_), whole);
    EXPECT_EQ(observer_.warning_kinds(), std::vector{WarningKind::kCacheEntry});
    EXPECT_EQ(take_warnings(),
              std::vector<std::string>{
                  "Failed to load hash of file " + dir_.at("data") + " (file id = " + id +
                  ") from the cache: Failed to retrieve entry from cache: the stored value has 5 "
                  "bytes, too few for its fields"});
    // The damaged entry was replaced by the new hash.
    rewrite_in_place(dir_.at("data"), random_bytes(kSize, 4));
    // The file now holds other bytes with the same time and length, yet the old hash comes back.
    // So the call at 977 stored a readable entry over the damaged one.
    EXPECT_EQ(hash_range_cached(hasher, {*data_, 0, kSize}, observer_), whole);
    EXPECT_TRUE(take_warnings().empty());
  }
}

TEST_F(RangeHashing, ManyThreadsHashAtOnceWithOneHasher) {
  const FileHasher hasher = cached_hasher();
  constexpr int kFiles = 4;
  std::vector<std::string> contents;
  std::vector<ScanPath> paths;
  for (int f = 0; f < kFiles; ++f) {
    contents.push_back(random_bytes(kSize - 1'000 * f, 10 + f));
    paths.push_back(*path_from_std(dir_.write("file" + std::to_string(f), contents.back())));
  }
  // Start offsets inside and on a 65,536-byte boundary. Each 70,000-byte range from them crosses
  // at least one such boundary.
  const std::uint64_t starts[] = {0, 1, 65'535, 100'000};

  std::vector<std::thread> threads;
  // One counter per thread, so no two threads write the same element; all are checked after join.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Twice over, so the second round is answered from the cache while others still write.
      for (int round = 0; round < 2; ++round) {
        // Threads visit the files and offsets in shifted orders, so several threads work on the
        // same file at once.
        for (int i = 0; i < kFiles * 4; ++i) {
          const int f = (t + i) % kFiles;
          const std::uint64_t offset = starts[(t + i / kFiles) % 4];
          // The same path is hashed as a range here and as a whole file just below, so both kinds
          // of entry are written and read concurrently.
          const HashRange range{paths[f], offset, 70'000};
          const FileHash expected = expected_hash(contents[f], offset, 70'000);
          if (hash_range_cached(hasher, range, observer_) != expected) ++wrong[t];
          if (hash_contents_cached(hasher, {paths[f], 0, kSize}, observer_) !=
              direct_hash(contents[f])) {
            ++wrong[t];
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  EXPECT_TRUE(take_warnings().empty());
}

}  // namespace
}  // namespace twinsift::scanner
