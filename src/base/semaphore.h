// A counting semaphore that bounds how many jobs one producer keeps in flight. Taking a permit
// blocks while none is free; a permit is normally held through a SemaphorePermit, which gives
// it back however its holder ends (done, failed, or dropped without running).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace twinsift::base {

class Semaphore {
 public:
  // A waiting taker is woken only once `wake_at` permits are free, so a producer that is always
  // ahead of its consumers wakes once per batch instead of once per permit.
  explicit Semaphore(std::int64_t permits, std::int64_t wake_at = 1)
      : permits_(permits), wake_at_(wake_at < 1 ? 1 : wake_at) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Returns once a permit is taken.
  void acquire();
  // Waits for at least one free permit, then takes as many as are free, up to `most`
  // (at least 1); answers how many were taken.
  std::int64_t acquire_up_to(std::int64_t most);
  // Gives one permit back and wakes one waiting taker when enough permits are free.
  void release();

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::int64_t permits_;
  const std::int64_t wake_at_;
  std::int64_t waiting_ = 0;
};

// One permit of a shared semaphore, given back when the permit is dropped. The permit keeps the
// semaphore alive, so it may outlive the code that took it.
class SemaphorePermit {
 public:
  // Blocks until a permit of `semaphore` is free.
  static SemaphorePermit acquire(std::shared_ptr<Semaphore> semaphore);
  // Blocks until a permit is free, then takes every free one up to `most` (at least 1).
  static std::vector<SemaphorePermit> acquire_up_to(const std::shared_ptr<Semaphore>& semaphore,
                                                    std::int64_t most);

  SemaphorePermit(SemaphorePermit&&) noexcept = default;
  SemaphorePermit& operator=(SemaphorePermit&& other) noexcept;
  ~SemaphorePermit();

 private:
  explicit SemaphorePermit(std::shared_ptr<Semaphore> semaphore)
      : semaphore_(std::move(semaphore)) {}
  std::shared_ptr<Semaphore> semaphore_;  // empty once moved from
};

}  // namespace twinsift::base
