// A counting semaphore that bounds how many jobs one producer keeps in flight. Taking a permit
// blocks while none is free; a permit is normally held through a SemaphorePermit, which gives
// it back however its holder ends (done, failed, or dropped without running).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace twinsift::scanner {

class Semaphore {
 public:
  explicit Semaphore(std::int64_t permits) : permits_(permits) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Returns once a permit is taken.
  void acquire();
  // Gives one permit back and wakes one waiting taker.
  void release();

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::int64_t permits_;
};

// One permit of a shared semaphore, given back when the permit is dropped. The permit keeps the
// semaphore alive, so it may outlive the code that took it.
class SemaphorePermit {
 public:
  // Blocks until a permit of `semaphore` is free.
  static SemaphorePermit acquire(std::shared_ptr<Semaphore> semaphore);

  SemaphorePermit(SemaphorePermit&&) noexcept = default;
  SemaphorePermit& operator=(SemaphorePermit&& other) noexcept;
  ~SemaphorePermit();

 private:
  explicit SemaphorePermit(std::shared_ptr<Semaphore> semaphore)
      : semaphore_(std::move(semaphore)) {}
  std::shared_ptr<Semaphore> semaphore_;  // empty once moved from
};

}  // namespace twinsift::scanner
