/*
 * Implements the incremental 128-bit hash. Four 64-bit words absorb each whole 32-byte block, and
 * up to 31 leftover bytes wait in the state between calls. Finishing mixes the words, folds in the
 * leftover tail in 16-, 8-, 4-, 2- and 1-byte steps, and mixes again. metro_update must see the
 * bytes in order; splitting them over calls changes only when a block is absorbed, not which
 * blocks are absorbed.
 */
#include "scanner/hashing/hasher.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace twinsift::scanner {
namespace {

constexpr std::uint64_t k0 = 0xC83A91E1;
constexpr std::uint64_t k1 = 0x8648DBDB;
constexpr std::uint64_t k2 = 0x7BDEC03B;
constexpr std::uint64_t k3 = 0x2F5870A5;

static_assert(std::endian::native == std::endian::little,
              "the hash reads its input words little-endian; add byte swapping for this target");

// Reads sizeof(Word) bytes in native order, which the assertion above makes little-endian, and
// widens them to 64 bits. Using memcpy avoids unaligned loads.
template <class Word>
inline std::uint64_t read_le(const unsigned char* bytes) {
  Word word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

inline std::uint64_t rotr(std::uint64_t value, int bits) { return std::rotr(value, bits); }

struct Words {
  std::uint64_t w0, w1, w2, w3;
};

// Runs the block step over every whole 32-byte block of `bytes`; answers the bytes consumed.
inline std::size_t consume_blocks(Words& w, const unsigned char* bytes, std::size_t size) {
  // Example: 70 bytes give 64 consumed in two blocks, leaving 6 for the caller to keep.
  const std::size_t whole = size - size % 32;
  for (std::size_t at = 0; at < whole; at += 32) {
    const unsigned char* block = bytes + at;
    // Each line uses a word updated just before it (w0 for w2, w1 for w3), so the four lines must
    // stay in this order.
    w.w0 = rotr(w.w0 + read_le<std::uint64_t>(block) * k0, 29) + w.w2;
    w.w1 = rotr(w.w1 + read_le<std::uint64_t>(block + 8) * k1, 29) + w.w3;
    w.w2 = rotr(w.w2 + read_le<std::uint64_t>(block + 16) * k2, 29) + w.w0;
    w.w3 = rotr(w.w3 + read_le<std::uint64_t>(block + 24) * k3, 29) + w.w1;
  }
  return whole;
}

}  // namespace

MetroState metro_new() {
  // Seed 0: w0 = (0 - k0) * k3, w1 = k1 * k2, w2 = k0 * k2, w3 = (0 - k1) * k3.
  MetroState state{};
  state.w0 = (0 - k0) * k3;
  state.w1 = k1 * k2;
  state.w2 = k0 * k2;
  state.w3 = (0 - k1) * k3;
  return state;
}

void metro_update(MetroState& state, std::span<const std::byte> input) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  std::size_t size = input.size();
  if (size == 0) return;  // also keeps a null data pointer away from memcpy
  Words w{state.w0, state.w1, state.w2, state.w3};

  // Bytes left over from earlier calls must complete their block before any new bytes are
  // absorbed; otherwise split feeding would hash differently from one call.
  const std::size_t pending = state.total % 32;
  if (pending > 0) {
    const std::size_t take = std::min<std::size_t>(32 - pending, size);
    std::memcpy(state.pending + pending, bytes, take);
    state.total += take;
    bytes += take;
    size -= take;
    // Still short of a full block. The total already counts the new bytes, and the words are
    // unchanged, so nothing needs writing back.
    if (pending + take < 32) return;
    consume_blocks(w, state.pending, 32);
  }

  state.total += size;
  const std::size_t consumed = consume_blocks(w, bytes, size);
  // Example: 38 remaining bytes give one block and 6 bytes kept in pending, which again equals
  // total % 32.
  std::memcpy(state.pending, bytes + consumed, size - consumed);

  state.w0 = w.w0;
  state.w1 = w.w1;
  state.w2 = w.w2;
  state.w3 = w.w3;
}

void metro_update(MetroState& state, std::string_view bytes) {
  metro_update(state, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

FileHash metro_finish(const MetroState& state) {
  std::uint64_t w0 = state.w0, w1 = state.w1, w2 = state.w2, w3 = state.w3;

  // This extra mixing applies only when at least one block was absorbed.
  if (state.total >= 32) {
    w2 ^= rotr((w0 + w3) * k0 + w1, 21) * k1;
    w3 ^= rotr((w1 + w2) * k1 + w0, 21) * k0;
    w0 ^= rotr((w0 + w2) * k0 + w3, 21) * k1;
    w1 ^= rotr((w1 + w3) * k1 + w2, 21) * k0;
  }

  const unsigned char* tail = state.pending;
  // Example: 45 bytes fed leave 13, which the 8-, 4- and 1-byte steps handle.
  std::size_t left = state.total % 32;
  if (left >= 16) {
    w0 = rotr(w0 + read_le<std::uint64_t>(tail) * k2, 33) * k3;
    w1 = rotr(w1 + read_le<std::uint64_t>(tail + 8) * k2, 33) * k3;
    w0 ^= rotr(w0 * k2 + w1, 45) * k1;
    w1 ^= rotr(w1 * k3 + w0, 45) * k0;
    tail += 16;
    left -= 16;
  }
  if (left >= 8) {
    w0 = rotr(w0 + read_le<std::uint64_t>(tail) * k2, 33) * k3;
    w0 ^= rotr(w0 * k2 + w1, 27) * k1;
    tail += 8;
    left -= 8;
  }
  if (left >= 4) {
    w1 = rotr(w1 + read_le<std::uint32_t>(tail) * k2, 33) * k3;
    w1 ^= rotr(w1 * k3 + w0, 46) * k0;
    tail += 4;
    left -= 4;
  }
  if (left >= 2) {
    w0 = rotr(w0 + read_le<std::uint16_t>(tail) * k2, 33) * k3;
    w0 ^= rotr(w0 * k2 + w1, 22) * k1;
    tail += 2;
    left -= 2;
  }
  if (left >= 1) {
    w1 = rotr(w1 + read_le<std::uint8_t>(tail) * k2, 33) * k3;
    w1 ^= rotr(w1 * k3 + w0, 58) * k0;
  }

  w0 += rotr(w0 * k0 + w1, 13);
  w1 += rotr(w1 * k1 + w0, 37);
  w0 += rotr(w0 * k2 + w1, 13);
  w1 += rotr(w1 * k3 + w0, 37);
  return FileHash{w0, w1};
}

std::string hash_to_hex(const FileHash& hash) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(32, '0');
  for (int i = 0; i < 16; ++i) {
    // Digit i counts from the least significant nibble, so `high` fills the first 16 characters
    // from right to left; high = 0x1 puts '1' at text[15].
    text[15 - i] = kDigits[(hash.high >> (4 * i)) & 0xF];
    text[31 - i] = kDigits[(hash.low >> (4 * i)) & 0xF];
  }
  return text;
}

}  // namespace twinsift::scanner
