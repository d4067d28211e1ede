// The checksum of the store's redo journal (store_redo.h), over the journal's own bytes and over
// the bytes of the store file that a change in place keeps: 64 bits of XXH3, fed in pieces
// (feeding the same bytes in one piece or many gives the same value). It tells a torn journal
// from a whole one, and the file a journal was written for from another that took its inode
// number; it need not withstand a forger, who could write the store file itself. Fast enough to
// run over a store of hundreds of megabytes at every small save (about 15 GB/s on one core).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace twinsift::plugins::store {

class StoreChecksum {
 public:
  StoreChecksum();
  StoreChecksum(StoreChecksum&&) noexcept;
  StoreChecksum& operator=(StoreChecksum&&) noexcept;
  ~StoreChecksum();

  void add(std::string_view bytes);
  // The checksum of every byte added so far; adding may go on afterwards.
  std::uint64_t value() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::uint64_t store_checksum(std::string_view bytes);

}  // namespace twinsift::plugins::store
