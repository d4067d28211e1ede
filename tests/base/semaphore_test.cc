#include "base/semaphore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace twinsift::base {
namespace {

TEST(Semaphore, NeverLetsMoreHoldersInThanPermits) {
  auto semaphore = std::make_shared<Semaphore>(3);
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<std::thread> takers;
  for (int t = 0; t < 8; ++t) {
    takers.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        SemaphorePermit permit = SemaphorePermit::acquire(semaphore);
        const int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
        --inside;
      }
    });
  }
  for (std::thread& taker : takers) taker.join();
  EXPECT_LE(most, 3);
  EXPECT_GE(most, 1);
}

TEST(Semaphore, AReleaseWakesATakerWaitingWithNoPermits) {
  Semaphore semaphore(0);
  std::atomic<bool> taken{false};
  std::thread taker([&] {
    semaphore.acquire();
    taken = true;
  });
  semaphore.release();
  taker.join();
  EXPECT_TRUE(taken);
}

TEST(SemaphorePermit, GivesItsPermitBackExactlyOnce) {
  auto semaphore = std::make_shared<Semaphore>(1);
  {
    SemaphorePermit first = SemaphorePermit::acquire(semaphore);
    SemaphorePermit moved = std::move(first);  // the moved-from permit gives nothing back
  }
  SemaphorePermit second = SemaphorePermit::acquire(semaphore);
  // Assigning over a permit gives the old one back before holding the new one.
  auto other = std::make_shared<Semaphore>(1);
  second = SemaphorePermit::acquire(other);
  SemaphorePermit third = SemaphorePermit::acquire(semaphore);
  // Had the move given back a second permit, two more takers would now get in.
  std::atomic<bool> fourth_taken{false};
  std::thread late([&] {
    SemaphorePermit fourth = SemaphorePermit::acquire(semaphore);
    fourth_taken = true;
  });
  EXPECT_FALSE(fourth_taken.load());
  { SemaphorePermit drop = std::move(third); }
  late.join();
  EXPECT_TRUE(fourth_taken);
}

}  // namespace
}  // namespace twinsift::base

namespace twinsift::base {
namespace {

TEST(Semaphore, TakingInBulkTakesWhatIsFreeUpToTheLimit) {
  auto semaphore = std::make_shared<Semaphore>(5, /*wake_at=*/3);
  const std::vector<SemaphorePermit> first = SemaphorePermit::acquire_up_to(semaphore, 2);
  EXPECT_EQ(first.size(), 2u);
  std::vector<SemaphorePermit> rest = SemaphorePermit::acquire_up_to(semaphore, 10);
  EXPECT_EQ(rest.size(), 3u);

  // With no permit free the taker waits; once permits come back it takes what is free then, at
  // least one and never more than were given back.
  std::atomic<std::size_t> taken{0};
  std::thread taker([&] { taken = SemaphorePermit::acquire_up_to(semaphore, 10).size(); });
  rest.clear();
  taker.join();
  EXPECT_GE(taken.load(), 1u);
  EXPECT_LE(taken.load(), 3u);
}

}  // namespace
}  // namespace twinsift::base
