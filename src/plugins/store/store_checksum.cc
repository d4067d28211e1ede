#include "plugins/store/store_checksum.h"

// XXH3_state_t as a whole type, so that a checksum holds its state itself.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace twinsift::plugins::store {

struct StoreChecksum::State {
  XXH3_state_t xxh3;
};

StoreChecksum::StoreChecksum() : state_(std::make_unique<State>()) {
  XXH3_INITSTATE(&state_->xxh3);
  (void)XXH3_64bits_reset(&state_->xxh3);  // fails only for a null state
}

StoreChecksum::StoreChecksum(StoreChecksum&&) noexcept = default;
StoreChecksum& StoreChecksum::operator=(StoreChecksum&&) noexcept = default;
StoreChecksum::~StoreChecksum() = default;

void StoreChecksum::add(std::string_view bytes) {
  (void)XXH3_64bits_update(&state_->xxh3, bytes.data(), bytes.size());
}

std::uint64_t StoreChecksum::value() const { return XXH3_64bits_digest(&state_->xxh3); }

std::uint64_t store_checksum(std::string_view bytes) {
  return XXH3_64bits(bytes.data(), bytes.size());
}

}  // namespace twinsift::plugins::store
