// The content hash of the system: MetroHash128 with seed 0, fed incrementally.
//
// Feeding the same bytes in one call or split over many calls gives the same FileHash. The
// 32-digit text of a hash is stored by callers and compared across runs, so the word order and
// the text form must never change.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace twinsift::scanner {

// A 128-bit hash: `high` is the first finishing word, `low` the second.
struct FileHash {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  friend constexpr auto operator<=>(const FileHash&, const FileHash&) = default;
};

// For hash tables keyed by a FileHash: its bits are already well mixed.
struct FileHashKey {
  std::size_t operator()(const FileHash& hash) const { return hash.low ^ (hash.high * 31); }
};

struct MetroState {
  std::uint64_t w0, w1, w2, w3;
  std::uint64_t total;  // bytes fed so far; total % 32 of them wait in `pending`
  unsigned char pending[32];
};

MetroState metro_new();
void metro_update(MetroState& state, std::span<const std::byte> bytes);
void metro_update(MetroState& state, std::string_view bytes);
// Leaves `state` as it is, so feeding may go on afterwards.
FileHash metro_finish(const MetroState& state);

// 32 lower-case hexadecimal digits, most significant first, zero-padded.
std::string hash_to_hex(const FileHash& hash);

inline constexpr std::string_view hash_kind_name() { return "MetroHash128"; }

}  // namespace twinsift::scanner
