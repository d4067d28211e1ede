/*
 * Checks the hash cache: the byte encoding of its keys and values, the conversion of modification
 * ticks to milliseconds, and the store used through cache_open, cache_put and cache_get. A key
 * packs device, both file-index words, offset and length. A value holds modification time, file
 * length, data length and the hash written as hexadecimal text. cache_get answers a hit only while
 * the stored time and file length still match the file as it is now. The store tests open an LMDB
 * environment in a scratch folder, as the data.mdb file and MDB_MAP_FULL errors show. The last
 * fixture saves and restores XDG_CACHE_HOME and HOME so it can choose the default cache folder.
 */
#include "scanner/hashing/hash_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/cache_directory.h"
#include "scanner/hashing/raw_cache_entry.h"
#include "scratch_dir.h"

namespace twinsift::scanner {
namespace {

namespace fs = std::filesystem;
using twinsift::testing::ScratchDir;

// Lowest byte first: le64(4096) gives 00 10 00 00 00 00 00 00, the same layout the value fields
// use.
std::vector<std::uint8_t> le64(std::uint64_t value) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return bytes;
}

// Joins the pieces in order, so a value can be written as its fields one after another.
std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The raw characters only, with no length prefix or terminator, because the value stores the
// length as a separate field.
std::vector<std::uint8_t> text_bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The encoders return fixed-size arrays; copying them into a vector lets EXPECT_EQ compare against
// byte lists of any length.
template <std::size_t N>
std::vector<std::uint8_t> as_vector(const std::array<std::uint8_t, N>& bytes) {
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

TEST(CacheEncoding, KeyIsFortyLittleEndianBytesLowIndexWordFirst) {
  // Five 64-bit fields, each written low byte first. Device 258 is 0x0102, so it is written as 02
  // 01. In FileIndex{0, 1} the second word, 1, comes before the first.
  const std::vector<std::uint8_t> small = {0x02, 0x01, 0, 0, 0, 0, 0, 0,  // device 258
                                           0x01, 0,    0, 0, 0, 0, 0, 0,
                                           0,    0,    0, 0, 0, 0, 0, 0,   // file index 1
                                           0,    0,    0, 0, 0, 0, 0, 0,   // offset 0
                                           0x00, 0x10, 0, 0, 0, 0, 0, 0};  // length 4096
  EXPECT_EQ(as_vector(cache_key_bytes(cache_key(FileId{258, FileIndex{0, 1}}, 0, 4096))), small);

  // A distinct digit pair per field makes any swapped or byte-reversed field show up. The second
  // index word's bytes (0x28 down to 0x21) come before the first's (0x18 down to 0x11).
  const CacheKey wide{0x0102030405060708, FileIndex{0x1112131415161718, 0x2122232425262728},
                      0x3132333435363738, 0x4142434445464748};
  const std::vector<std::uint8_t> expected = {
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x28, 0x27, 0x26, 0x25, 0x24, 0x23,
      0x22, 0x21, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11, 0x38, 0x37, 0x36, 0x35,
      0x34, 0x33, 0x32, 0x31, 0x48, 0x47, 0x46, 0x45, 0x44, 0x43, 0x42, 0x41};
  EXPECT_EQ(as_vector(cache_key_bytes(wide)), expected);
}

TEST(CacheEncoding, ValueIsThreeIntegersThenTheLengthAndTextOfTheHash) {
  const CachedFileInfo info{1234, 0x0A0B0C0D, 4096, FileHash{0x00ab, 0xfedcba9876543210}};
  // 1234 is 0x04D2 and 4096 is 0x1000. The fourth field is 32, the length of the hex text that
  // follows. The text is the high word, then the low word, each zero-padded to 16 lower-case
  // digits.
  const std::vector<std::uint8_t> expected =
      concat({{0xD2, 0x04, 0, 0, 0, 0, 0, 0},
              {0x0D, 0x0C, 0x0B, 0x0A, 0, 0, 0, 0},
              {0x00, 0x10, 0, 0, 0, 0, 0, 0},
              {32, 0, 0, 0, 0, 0, 0, 0},
              text_bytes("00000000000000abfedcba9876543210")});
  const auto bytes = cached_info_bytes(info);
  EXPECT_EQ(as_vector(bytes), expected);

  // Decoding the same bytes must give back every field.
  const Result<CachedFileInfo> back = cached_info_from_bytes(bytes);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(back->modified_timestamp_ms, 1234u);
  EXPECT_EQ(back->file_len, 0x0A0B0C0Du);
  EXPECT_EQ(back->data_len, 4096u);
  EXPECT_EQ(back->hash, info.hash);
}

TEST(CacheEncoding, DecodingAcceptsAnyHexTextOf128BitsAndRefusesTheRest) {
  // The three fixed fields are 1, 2 and 3, so every accepted case must decode data_len as 3.
  const std::vector<std::uint8_t> fields = concat({le64(1), le64(2), le64(3)});
  // Builds a value whose length field may disagree with the text actually appended, to test both
  // limits.
  const auto value = [&](std::uint64_t length, std::string_view text) {
    return concat({fields, le64(length), text_bytes(text)});
  };
  const std::string ones(32, 'f');
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::optional<FileHash> hash;  // absent: refused
  } cases[] = {
      {"lower case", value(32, "0123456789abcdef0123456789abcdef"),
       FileHash{0x0123456789abcdef, 0x0123456789abcdef}},
      {"upper case and a plus", value(7, "+ABCdef"), FileHash{0, 0xabcdef}},
      {"leading zeros past 32 digits", value(34, "00" + ones), FileHash{~0ull, ~0ull}},
      {"bytes after the text", value(2, "1fzz"), FileHash{0, 0x1f}},
      {"not hexadecimal", value(3, "xyz"), std::nullopt},
      {"empty text", value(0, ""), std::nullopt},
      {"a plus alone", value(1, "+"), std::nullopt},
      {"a sign inside", value(3, "1+2"), std::nullopt},
      {"more than 128 bits", value(33, "1" + ones), std::nullopt},
      {"not ASCII", value(2, "\xc3\xa9"), std::nullopt},
      {"text longer than the value", value(33, ones), std::nullopt},
      {"a length that wraps", value(~0ull, ones), std::nullopt},
      {"fixed fields cut short", concat({fields, {32, 0, 0}}), std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  // Decoding reads exactly the stated number of bytes after the length field and parses them as
  // hexadecimal. One leading plus and any number of leading zeros are allowed; the result must fit
  // in 128 bits. For "1fzz" with length 2 only "1f" is read. A length of 33 with only 32 bytes
  // present, or a length that wraps, is refused.
  for (const auto& c : cases) {
    const Result<CachedFileInfo> decoded = cached_info_from_bytes(c.bytes);
    ASSERT_EQ(decoded.ok(), c.hash.has_value()) << c.what;
    if (c.hash) {
      EXPECT_EQ(decoded->hash, *c.hash) << c.what;
      EXPECT_EQ(decoded->data_len, 3u) << c.what;
    } else {
      // Each refusal must carry a message.
      EXPECT_FALSE(decoded.error().message.empty()) << c.what;
    }
  }
}

// A tick is a tenth of a microsecond counted from 1601, so 10,000 ticks make one millisecond. The
// result counts whole milliseconds after 1970, rounded down, and is 0 at or before 1970. For
// example, 30,020,000 ticks past 1970 are 3 s and 2 ms, giving 3,002. The largest tick count
// converts without overflow.
TEST(CacheEncoding, ModificationTimeInMillisecondsSince1970) {
  const struct {
    std::uint64_t ticks;
    std::uint64_t ms;
  } cases[] = {
      {kTicksFrom1601To1970 + 12'345'678, 1234},  // 1.2345678 s after 1970
      {kTicksFrom1601To1970 + 9'999, 0},
      {kTicksFrom1601To1970 + 10'000, 1},
      {kTicksFrom1601To1970 + 10'000'000 * 3ull + 20'000, 3'002},
      {kTicksFrom1601To1970, 0},
      {kTicksFrom1601To1970 - 1, 0},
      {0, 0},
      {~0ull, (~0ull - kTicksFrom1601To1970) / 10'000},
  };
  for (const auto& c : cases) EXPECT_EQ(modified_timestamp_ms(c.ticks), c.ms) << c.ticks;
}

// Each FileInfo made here shares device 7 and index {0, 9} unless a test passes another id.
FileInfo file_info(std::uint64_t len, std::uint64_t ticks, FileId id = FileId{7, {0, 9}}) {
  return FileInfo{FileMetadata{len, ticks}, id};
}

class HashCacheStore : public ::testing::Test {
 protected:
  ScanPath folder(std::string_view name = "cache/nested") const {
    return *path_from_std(dir_.at(std::string(name)));
  }
  HashCache open(std::string_view name = "cache/nested",
                 std::uint64_t map_size = kHashCacheMapSize) const {
    // Both cache tests and helpers need a real handle. When the open fails, the failure is
    // reported first and the process then aborts, because no HashCache can be returned.
    Result<HashCache> cache = cache_open(folder(name), map_size);
    EXPECT_TRUE(cache.ok()) << cache.error().message;
    if (!cache) std::abort();
    return *cache;
  }

  ScratchDir dir_{"hash-cache"};
};

// 5,000,000,000 ticks are exactly 500,000 ms past 1970. Adding 9,999 ticks stays in the same
// millisecond, and adding 10,000 moves to the next.
constexpr std::uint64_t kAtMillisecond = kTicksFrom1601To1970 + 5'000'000'000;  // ms boundary
constexpr FileHash kHash{0x1111, 0x2222};

// The key names the file and range; the FileInfo given to cache_get is what the entry's time and
// length are checked against. Content is never compared, so a file changed within the same
// millisecond and length still hits. A tick earlier falls into the previous millisecond and
// misses.
TEST_F(HashCacheStore, AnswersTheHashOnlyWhileTimeAndLengthMatch) {
  const HashCache cache = open();
  const FileInfo stored = file_info(100, kAtMillisecond);
  const CacheKey key = cache_key(stored.file_id, 0, 4096);
  ASSERT_TRUE(cache_put(cache, key, stored, 4096, kHash).ok());

  const struct {
    const char* what;
    CacheKey key;
    FileInfo now;
    bool hit;
  } cases[] = {
      {"unchanged", key, stored, true},
      {"later within the millisecond", key, file_info(100, kAtMillisecond + 9'999), true},
      {"content changed, same time and length", key, stored, true},
      {"one millisecond later", key, file_info(100, kAtMillisecond + 10'000), false},
      {"earlier by one tick", key, file_info(100, kAtMillisecond - 1), false},
      {"longer", key, file_info(101, kAtMillisecond), false},
      {"other range length", cache_key(stored.file_id, 0, 4097), stored, false},
      {"other offset", cache_key(stored.file_id, 1, 4096), stored, false},
      {"other device", cache_key(FileId{8, {0, 9}}, 0, 4096), stored, false},
      {"other index word", cache_key(FileId{7, {9, 0}}, 0, 4096), stored, false},
  };
  for (const auto& c : cases) {
    // A miss is an ok result holding no value, not an error.
    const Result<std::optional<CacheHit>> found = cache_get(cache, c.key, c.now);
    ASSERT_TRUE(found.ok()) << c.what << ": " << found.error().message;
    ASSERT_EQ(found->has_value(), c.hit) << c.what;
    if (c.hit) {
      EXPECT_EQ((*found)->hash, kHash) << c.what;
      EXPECT_EQ((*found)->data_len, 4096u) << c.what;
    }
  }

  // A stale entry is replaced by the next store under its key.
  const FileInfo changed = file_info(101, kAtMillisecond + 10'000);
  // Storing under the same key with the new time and length overwrites the stale entry. The old
  // FileInfo then misses, because the stored length is now 101.
  ASSERT_TRUE(cache_put(cache, key, changed, 4096, FileHash{0, 3}).ok());
  EXPECT_EQ(cache_get(cache, key, changed)->value().hash, (FileHash{0, 3}));
  EXPECT_FALSE(cache_get(cache, key, stored)->has_value());
}

TEST_F(HashCacheStore, EntriesOutliveTheHandleAndOneFolderSharesOneStore) {
  const FileInfo info = file_info(5, kAtMillisecond);
  const CacheKey key = cache_key(info.file_id, 0, 5);
  {
    const HashCache first = open();
    // A second spelling of the folder, open at the same time, sees the same entries.
    fs::create_directory_symlink(dir_.path() / "cache/nested", dir_.path() / "alias");
    // The same folder, reached through a symbolic link and open at the same time as the first
    // handle, shares its entries.
    const HashCache second = open("alias");
    ASSERT_TRUE(cache_put(first, key, info, 5, kHash).ok());
    EXPECT_EQ(cache_get(second, key, info)->value().hash, kHash);
  }
  // The entry was written to the folder's data.mdb, so a handle opened later still finds it.
  EXPECT_TRUE(fs::exists(dir_.path() / "cache/nested/data.mdb"));

  const HashCache reopened = open();
  const Result<std::optional<CacheHit>> found = cache_get(reopened, key, info);
  ASSERT_TRUE(found.ok()) << found.error().message;
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->hash, kHash);
}

TEST_F(HashCacheStore, ManyThreadsStoreAndLoadAtOnce) {
  const HashCache cache = open();
  constexpr int kThreads = 8;
  constexpr std::uint64_t kEntries = 300;
  const auto entry_key = [](int thread, std::uint64_t i) {
    // Device and index word differ per thread and per i, so all 2,400 keys (8 threads of 300) are
    // distinct.
    return cache_key(FileId{static_cast<std::uint64_t>(thread), {0, i}}, i, 4096);
  };
  const auto entry_hash = [](int thread, std::uint64_t i) {
    return FileHash{static_cast<std::uint64_t>(thread), i};
  };
  const FileInfo info = file_info(4096, kAtMillisecond);

  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::uint64_t i = 0; i < kEntries; ++i) {
        if (!cache_put(cache, entry_key(t, i), info, 4096, entry_hash(t, i)).ok()) ++failures[t];
        // Read back our own entry and, if already there, a neighbour's.
        const auto own = cache_get(cache, entry_key(t, i), info);
        // A thread's own entry must be readable straight after its put.
        if (!own.ok() || !*own || (*own)->hash != entry_hash(t, i)) ++failures[t];
        const int other = (t + 1) % kThreads;
        const auto theirs = cache_get(cache, entry_key(other, i), info);
        // A neighbour may not have stored entry i yet, so a miss counts as fine; only an error or
        // a wrong hash is a failure.
        if (!theirs.ok() || (*theirs && (*theirs)->hash != entry_hash(other, i))) ++failures[t];
      }
    });
  }
  // Failures are counted per thread and checked only after every thread has joined.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  for (int t = 0; t < kThreads; ++t) {
    for (std::uint64_t i = 0; i < kEntries; ++i) {
      ASSERT_EQ(cache_get(cache, entry_key(t, i), info)->value().hash, entry_hash(t, i));
    }
  }
}

TEST_F(HashCacheStore, AFullStoreFailsTheStoreButKeepsWhatItHolds) {
  // A 64 KiB map, so the store fills up after a bounded number of entries.
  const HashCache cache = open("small", 64 * 1024);
  const FileInfo info = file_info(1, kAtMillisecond);
  std::uint64_t stored = 0;
  Result<void> put;
  // Each offset gives a new key. The loop stops at the first failed put, leaving stored as the
  // number of puts that succeeded.
  while ((put = cache_put(cache, cache_key(info.file_id, stored, 1), info, 1, kHash)).ok()) {
    // Guards against a store that never reports itself full.
    ASSERT_LT(++stored, 100'000u) << "a 64 KiB store never filled up";
  }
  EXPECT_EQ(put.error().message,
            "Failed to write entry to cache: MDB_MAP_FULL: Environment mapsize limit reached");
  ASSERT_GT(stored, 0u);
  // Every entry written before the store filled is still readable.
  for (std::uint64_t i = 0; i < stored; ++i) {
    ASSERT_EQ(cache_get(cache, cache_key(info.file_id, i, 1), info)->value().hash, kHash) << i;
  }
  // The store is not left wedged: later stores fail the same way.
  EXPECT_FALSE(cache_put(cache, cache_key(info.file_id, stored + 1, 1), info, 1, kHash).ok());
}

TEST_F(HashCacheStore, ADamagedValueIsARetrievalFailureUntilStoredAgain) {
  const FileInfo info = file_info(5, kAtMillisecond);
  const CacheKey key = cache_key(info.file_id, 0, 5);
  open();  // creates the store, then closes it
  // The value a real put would store for this file, so only the damaged hash text can make the
  // read fail.
  CachedFileInfo valid{modified_timestamp_ms(kAtMillisecond), 5, 5, kHash};
  // The first 32 bytes are the three fixed fields and the length field. Byte 24 is the length's
  // low byte, set to 3, and then "xyz" is appended: the length matches the text, but the text is
  // not hexadecimal.
  std::string value(reinterpret_cast<const char*>(cached_info_bytes(valid).data()), 32);
  value[24] = 3;
  value += "xyz";
  // Writes the value under the encoded key directly, bypassing cache_put's encoding.
  testing::put_raw_cache_value(dir_.at("cache/nested"), cache_key_bytes(key), value);

  const HashCache cache = open();
  const Result<std::optional<CacheHit>> damaged = cache_get(cache, key, info);
  // A damaged value is an error, unlike a stale entry, which is a miss.
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error().message,
            "Failed to retrieve entry from cache: the stored hash text is not a hexadecimal "
            "number of 128 bits");
  // A later put overwrites the damaged bytes and the entry reads again.
  ASSERT_TRUE(cache_put(cache, key, info, 5, kHash).ok());
  EXPECT_EQ(cache_get(cache, key, info)->value().hash, kHash);
}

TEST_F(HashCacheStore, OpeningFailuresNameTheFolder) {
  dir_.write("file", "x");
  // A regular file stands where a parent folder would have to be created, giving error 20.
  const Result<HashCache> blocked = cache_open(folder("file/cache"));
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().message, "Could not create hash database directory " +
                                         path_quoted(folder("file/cache")) +
                                         ": Not a directory (os error 20)");

  // The store's data file cannot be a folder.
  fs::create_directories(dir_.path() / "odd store/data.mdb");
  // A folder named data.mdb makes the store itself fail to open with error 21; this message quotes
  // the folder with literal single quotes.
  const Result<HashCache> odd = cache_open(folder("odd store"));
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.error().message, "Failed to open hash database at '" + dir_.at("odd store") +
                                     "': Is a directory (os error 21)");
}

// XDG_CACHE_HOME and HOME under the test's control, put back after.
class HashCacheFolder : public ::testing::Test {
 protected:
  // Saves both variables, and whether each was set at all, so TearDown can restore or remove them.
  void SetUp() override {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      const char* value = std::getenv(kNames[i]);
      saved_[i] = value ? std::optional<std::string>(value) : std::nullopt;
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i]) {
        // The last argument 1 lets setenv overwrite the value this test set.
        setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
  }
  static constexpr const char* kNames[] = {"XDG_CACHE_HOME", "HOME"};
  std::optional<std::string> saved_[2];
  ScratchDir dir_{"hash-cache-folder"};
};

TEST_F(HashCacheFolder, UnderXdgCacheHomeElseHomeDotCache) {
  // With both variables set, XDG_CACHE_HOME wins over HOME.
  setenv("HOME", dir_.at("home").c_str(), 1);
  setenv("XDG_CACHE_HOME", dir_.at("xdg").c_str(), 1);
  Result<ScanPath> folder = hash_cache_folder(platform::user_cache_directory());
  ASSERT_TRUE(folder.ok()) << folder.error().message;
  EXPECT_EQ(path_to_string(*folder), dir_.at("xdg/file-dedupe"));
  {
    // cache_dir opens the store in that default folder, creating its data.mdb there.
    const Result<HashCache> cache = cache_dir();
    ASSERT_TRUE(cache.ok()) << cache.error().message;
    EXPECT_TRUE(fs::exists(dir_.path() / "xdg/file-dedupe/data.mdb"));
  }

  // Without XDG_CACHE_HOME the folder falls back to .cache under HOME.
  unsetenv("XDG_CACHE_HOME");
  folder = hash_cache_folder(platform::user_cache_directory());
  ASSERT_TRUE(folder.ok()) << folder.error().message;
  EXPECT_EQ(path_to_string(*folder), dir_.at("home/.cache/file-dedupe"));

  // Neither variable nor a home folder: HOME alone cannot express that, the rule can.
  const Result<ScanPath> none =
      hash_cache_folder(platform::user_cache_directory_from(std::nullopt, std::nullopt));
  // user_cache_directory_from takes the two sources directly, so the case of having neither can be
  // tested without touching the environment.
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message, "Could not obtain user cache directory ");
}

}  // namespace
}  // namespace twinsift::scanner
