/*
 * Checks the streaming 128-bit MetroHash used for file contents. metro_new seeds a state,
 * metro_update feeds it bytes in any number of pieces, metro_finish reads out a FileHash without
 * ending the stream, and hash_to_hex prints that hash. The tests pin fixed outputs and the
 * seed-zero state, then check that splitting the input, tail length and single-bit changes all
 * behave as they should for a hash.
 */
#include "scanner/hashing/hasher.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace twinsift::scanner {
namespace {

// One-shot hashing of the whole input in a single update, used as the reference for the piecewise
// tests.
std::string hash_text(std::string_view bytes) {
  MetroState state = metro_new();
  metro_update(state, bytes);
  return hash_to_hex(metro_finish(state));
}

// Byte i is (131 * i + 7) mod 256. Since 131 is odd, every 256 consecutive bytes take all 256
// values, so no block of the input is constant.
std::string pattern_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return bytes;
}

// Fixed outputs for the empty input and "abc" catch any change to the algorithm or to the hex
// printing.
TEST(MetroHash, ReferenceValues) {
  EXPECT_EQ(hash_text(""), "0005f3ca3d41d1cb4606b14684c65fb6");
  EXPECT_EQ(hash_text("abc"), "89ab9cdb9faf7ba71cd86385c1f801a5");
}

TEST(MetroHash, InitialStateFromSeedZero) {
  const MetroState state = metro_new();
  EXPECT_EQ(state.w0, 0xDAF812FADE1589FBull);
  EXPECT_EQ(state.w1, 0x40F9D9A67898EB79ull);
  EXPECT_EQ(state.w2, 0x60E25D3BAF065EDBull);
  EXPECT_EQ(state.w3, 0xE72A3B80CA927BD9ull);
  // A fresh state has consumed no bytes.
  EXPECT_EQ(state.total, 0u);
}

TEST(MetroHash, SplitDoesNotChangeTheHash) {
  // Lengths around the block size and its multiples, each fed whole and in pieces of many sizes.
  std::mt19937 random(1234);
  // Lengths sit at and around multiples of the 32-byte block, up to one well past 64 KiB.
  for (std::size_t length : {0, 1, 15, 16, 31, 32, 33, 63, 64, 65, 100, 1000, 65536 + 17}) {
    const std::string bytes = pattern_bytes(length);
    const std::string whole = hash_text(bytes);
    for (std::size_t piece : {1, 3, 7, 31, 32, 33, 64, 4096}) {
      MetroState state = metro_new();
      for (std::size_t at = 0; at < length; at += piece) {
        // substr clamps the last piece to the bytes that remain, so lengths that are not a
        // multiple of piece still feed every byte once.
        metro_update(state, std::string_view(bytes).substr(at, piece));
      }
      EXPECT_EQ(hash_to_hex(metro_finish(state)), whole) << length << " bytes by " << piece;
    }
    MetroState state = metro_new();
    std::size_t at = 0;
    while (at < length) {
      // Pieces may be empty or cross block edges at random points; the last piece may stop short
      // of 70 because substr clamps it.
      const std::size_t piece = std::uniform_int_distribution<std::size_t>(0, 70)(random);
      metro_update(state, std::string_view(bytes).substr(at, piece));
      at += piece;
    }
    // An empty update after the last byte must change nothing.
    metro_update(state, std::string_view());
    EXPECT_EQ(hash_to_hex(metro_finish(state)), whole) << length << " bytes in random pieces";
  }
}

TEST(MetroHash, FinishLeavesTheStateUsable) {
  MetroState state = metro_new();
  metro_update(state, "hello ");
  // Finishing is a read of the state: it returns the hash of what was fed so far and leaves the
  // stream open for more.
  const FileHash partial = metro_finish(state);
  EXPECT_EQ(hash_to_hex(partial), hash_text("hello "));
  metro_update(state, "world");
  EXPECT_EQ(hash_to_hex(metro_finish(state)), hash_text("hello world"));
}

TEST(MetroHash, FinishingPathsAroundOneBlockDiffer) {
  // 31 bytes: no block; 32: one block, empty tail; 33: one block and a 1-byte tail. Every tail
  // length from 0 to 31 takes its own mix of the finishing steps, and none may collide.
  std::set<std::string> seen;
  // All 65 lengths from 0 to 64 must give different hashes, which covers every tail length from 0
  // to 31 plus a whole block.
  for (std::size_t length = 0; length <= 64; ++length) {
    EXPECT_TRUE(seen.insert(hash_text(pattern_bytes(length))).second) << length;
  }
  EXPECT_NE(hash_text(std::string(31, 'x')), hash_text(std::string(32, 'x')));
  EXPECT_NE(hash_text(std::string(32, 'x')), hash_text(std::string(33, 'x')));
}

TEST(MetroHash, EveryInputByteMatters) {
  const std::string base = pattern_bytes(100);
  const std::string reference = hash_text(base);
  for (std::size_t i = 0; i < base.size(); ++i) {
    std::string changed = base;
    // Flips only the lowest bit of one byte at a time.
    changed[i] = static_cast<char>(changed[i] ^ 1);
    EXPECT_NE(hash_text(changed), reference) << "byte " << i;
  }
}

// The high word is printed first, each word as 16 lower-case digits padded with zeros.
TEST(HashToHex, ZeroPadsAndPutsTheHighWordFirst) {
  EXPECT_EQ(hash_to_hex(FileHash{0, 0}), std::string(32, '0'));
  EXPECT_EQ(hash_to_hex(FileHash{0, 0xABCDEF}),
            "0000000000000000"
            "0000000000abcdef");
  EXPECT_EQ(hash_to_hex(FileHash{0x1, 0xFFFFFFFFFFFFFFFFull}),
            "0000000000000001"
            "ffffffffffffffff");
  EXPECT_EQ(hash_to_hex(FileHash{0x0123456789ABCDEFull, 0xFEDCBA9876543210ull}),
            "0123456789abcdeffedcba9876543210");
}

TEST(HashKindName, IsTheCacheTreeSuffix) { EXPECT_EQ(hash_kind_name(), "MetroHash128"); }

}  // namespace
}  // namespace twinsift::scanner
