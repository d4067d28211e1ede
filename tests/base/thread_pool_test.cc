#include "base/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "base/concurrency_test_support.h"
#include "platform/disks.h"

namespace twinsift::base {
namespace {

using testing::eventually;
using testing::Gate;

// Move-only state a job can own, as a real job owns an open file: counts in `releases` when the
// one value holding it goes, so a test sees whether it was let go, and only once.
class HeldState {
 public:
  explicit HeldState(std::atomic<int>& releases) : releases_(&releases) {}
  HeldState(HeldState&& other) noexcept : releases_(std::exchange(other.releases_, nullptr)) {}
  HeldState& operator=(HeldState&&) = delete;
  HeldState(const HeldState&) = delete;
  HeldState& operator=(const HeldState&) = delete;
  ~HeldState() {
    if (releases_ != nullptr) ++*releases_;
  }

 private:
  std::atomic<int>* releases_;
};

std::unique_ptr<ThreadPool> make_pool(std::size_t threads) {
  Result<std::unique_ptr<ThreadPool>> pool = ThreadPool::create(threads);
  EXPECT_TRUE(pool.ok()) << pool.error().message;
  return std::move(*pool);
}

TEST(ThreadPool, RunsExactlyTheRequestedThreadsEvenBeyondTheCores) {
  const std::size_t cores = platform::processor_count();
  for (std::size_t threads : {std::size_t{1}, std::size_t{3}, 4 * cores + 3}) {
    SCOPED_TRACE(threads);
    std::unique_ptr<ThreadPool> pool = make_pool(threads);
    EXPECT_EQ(pool->thread_count(), threads);

    // Every job waits for all of them: they can only all start on `threads` distinct threads.
    std::atomic<std::size_t> started{0};
    Gate all_started;
    std::atomic<std::size_t> finished{0};
    for (std::size_t i = 0; i < threads; ++i) {
      pool->submit([&] {
        if (++started == threads) all_started.open();
        if (all_started.pass()) ++finished;
      });
    }
    pool.reset();
    EXPECT_EQ(finished, threads);
  }
  EXPECT_EQ(make_pool(0)->thread_count(), cores);
}

TEST(ThreadPool, OneThreadRunsJobsInSubmissionOrder) {
  std::unique_ptr<ThreadPool> pool = make_pool(1);
  Gate submitted;
  std::vector<int> order;  // only the pool's one thread writes it
  pool->submit([&] { ASSERT_TRUE(submitted.pass()); });
  for (int i = 0; i < 100; ++i) pool->submit([&order, i] { order.push_back(i); });
  submitted.open();
  pool.reset();  // finishes the queue
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(ThreadPool, AThrowingJobEndsOnlyItselfAndReleasesWhatItHolds) {
  std::atomic<int> releases{0};
  std::unique_ptr<ThreadPool> pool = make_pool(1);
  pool->submit([held = HeldState(releases)] { throw std::runtime_error("step failed"); });
  std::atomic<bool> next_ran{false};
  pool->submit([&] { next_ran = true; });
  // The state is let go although its job ended by an exception.
  EXPECT_TRUE(eventually([&] { return releases == 1; }));
  EXPECT_TRUE(eventually([&] { return pool->unfinished_jobs() == 0; }));
  EXPECT_TRUE(next_ran);
  pool.reset();
  EXPECT_EQ(releases, 1);
}

TEST(PoolJob, ADroppedJobReleasesWhatItHolds) {
  std::atomic<int> releases{0};
  bool ran = false;
  {
    PoolJob job([&ran, held = HeldState(releases)] { ran = true; });
    EXPECT_EQ(releases, 0);  // held by the job while it exists
  }
  EXPECT_EQ(releases, 1);
  EXPECT_FALSE(ran);
}

TEST(ThreadPool, CountsQueuedAndRunningJobsAsUnfinished) {
  std::unique_ptr<ThreadPool> pool = make_pool(2);
  Gate release;
  std::atomic<int> running{0};
  for (int i = 0; i < 5; ++i) {
    pool->submit([&] {
      ++running;
      EXPECT_TRUE(release.pass());
    });
  }
  EXPECT_TRUE(eventually([&] { return running == 2; }));
  EXPECT_EQ(pool->unfinished_jobs(), 5u);
  release.open();
  EXPECT_TRUE(eventually([&] { return pool->unfinished_jobs() == 0; }));
  EXPECT_EQ(running, 5);
}

TEST(LazyThreadPool, ConcurrentFirstUsersShareOnePool) {
  const LazyThreadPool lazy;
  EXPECT_FALSE(lazy.is_built());
  std::vector<ThreadPool*> seen(8, nullptr);
  std::vector<std::thread> users;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    users.emplace_back([&, i] {
      Result<ThreadPool*> pool = lazy.get(3);
      if (pool) seen[i] = *pool;
    });
  }
  for (std::thread& user : users) user.join();
  ASSERT_NE(seen[0], nullptr);
  for (ThreadPool* pool : seen) EXPECT_EQ(pool, seen[0]);
  EXPECT_TRUE(lazy.is_built());
  EXPECT_EQ(seen[0]->thread_count(), 3u);
  EXPECT_EQ(*lazy.get(7), seen[0]);  // later counts do not rebuild it
}

}  // namespace
}  // namespace twinsift::base

namespace twinsift::base {
namespace {

TEST(ThreadPool, JobsSubmittedTogetherRunInTheirOrder) {
  Result<std::unique_ptr<ThreadPool>> pool = ThreadPool::create(1);
  ASSERT_TRUE(pool.ok());
  std::mutex mutex;
  std::vector<int> ran;
  std::vector<PoolJob> jobs;
  for (int i = 0; i < 20; ++i) {
    jobs.emplace_back([&, i] {
      std::lock_guard lock(mutex);
      ran.push_back(i);
    });
  }
  (*pool)->submit_all(std::move(jobs));
  pool->reset();  // finishes the queue, then joins
  std::vector<int> expected(20);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(ran, expected);
}

}  // namespace
}  // namespace twinsift::base
