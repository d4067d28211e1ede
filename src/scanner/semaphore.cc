/*
 * Permits are counted under the mutex. acquire waits on the condition variable with a predicate,
 * so spurious wakeups re-check the count, and release notifies after unlocking.
 */
#include "scanner/semaphore.h"

#include <utility>

namespace twinsift::scanner {

void Semaphore::acquire() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return permits_ > 0; });
  --permits_;
}

void Semaphore::release() {
  {
    std::lock_guard lock(mutex_);
    ++permits_;
  }
  freed_.notify_one();
}

SemaphorePermit SemaphorePermit::acquire(std::shared_ptr<Semaphore> semaphore) {
  semaphore->acquire();
  return SemaphorePermit(std::move(semaphore));
}

SemaphorePermit& SemaphorePermit::operator=(SemaphorePermit&& other) noexcept {
  if (this != &other) {
    // The permit held before the move is given back first, so it is not lost.
    if (semaphore_) semaphore_->release();
    semaphore_ = std::move(other.semaphore_);
  }
  return *this;
}

SemaphorePermit::~SemaphorePermit() {
  if (semaphore_) semaphore_->release();
}

}  // namespace twinsift::scanner
