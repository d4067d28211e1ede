/*
 * Blocks takers on one condition variable while no permit is free. waiting_ counts blocked takers,
 * so release notifies only when someone waits and at least wake_at_ permits are free.
 */
#include "base/semaphore.h"

#include <algorithm>
#include <utility>

namespace twinsift::base {

void Semaphore::acquire() {
  std::unique_lock lock(mutex_);
  if (permits_ <= 0) {
    ++waiting_;
    freed_.wait(lock, [this] { return permits_ > 0; });
    --waiting_;
  }
  --permits_;
}

std::int64_t Semaphore::acquire_up_to(std::int64_t most) {
  std::unique_lock lock(mutex_);
  if (permits_ <= 0) {
    ++waiting_;
    freed_.wait(lock, [this] { return permits_ > 0; });
    --waiting_;
  }
  // Never fewer than one: with most 0 one permit is still taken; with most 3 and 5 free, 3 are
  // taken.
  const std::int64_t taken = std::max<std::int64_t>(1, std::min(most, permits_));
  permits_ -= taken;
  return taken;
}

void Semaphore::release() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    ++permits_;
    // With wake_at_ 3 and none free, the first two releases wake nobody and the third wakes one
    // taker.
    wake = waiting_ > 0 && permits_ >= wake_at_;
  }
  if (wake) freed_.notify_one();
}

SemaphorePermit SemaphorePermit::acquire(std::shared_ptr<Semaphore> semaphore) {
  semaphore->acquire();
  return SemaphorePermit(std::move(semaphore));
}

std::vector<SemaphorePermit> SemaphorePermit::acquire_up_to(
    const std::shared_ptr<Semaphore>& semaphore, std::int64_t most) {
  const std::int64_t taken = semaphore->acquire_up_to(most);
  std::vector<SemaphorePermit> permits;
  permits.reserve(static_cast<std::size_t>(taken));
  // Each permit object gives back one permit when dropped, matching the count taken above.
  for (std::int64_t i = 0; i < taken; ++i) permits.push_back(SemaphorePermit(semaphore));
  return permits;
}

SemaphorePermit& SemaphorePermit::operator=(SemaphorePermit&& other) noexcept {
  if (this != &other) {
    // The permit held before the assignment is given back, not lost.
    if (semaphore_) semaphore_->release();
    semaphore_ = std::move(other.semaphore_);
  }
  return *this;
}

SemaphorePermit::~SemaphorePermit() {
  if (semaphore_) semaphore_->release();
}

}  // namespace twinsift::base
