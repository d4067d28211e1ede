// A fixed-size FIFO thread pool: exactly the requested number of threads, whatever the number
// of cores, since the jobs of a hashing pool mostly wait for a disk and the thread count is how
// many reads a disk gets at once. Jobs start in the order they were submitted.
//
// Dropping the pool lets its threads finish every queued job, then joins them. A job that
// throws is dropped: the exception ends that job, not the pool or the process.
#pragma once

#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/result.h"

namespace twinsift::base {

// A callable run at most once. It may own move-only state (an open file, say); that state is
// released when the job is dropped, whether it ran or not.
class PoolJob {
 public:
  template <class F>
  requires(std::invocable<F&> && !std::same_as<std::decay_t<F>, PoolJob>) PoolJob(F function)
      : job_(std::make_unique<Model<F>>(std::move(function))) {}

  void operator()() { job_->run(); }

 private:
  struct Concept {
    virtual ~Concept() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct Model final : Concept {
    explicit Model(F f) : function(std::move(f)) {}
    void run() override { function(); }
    F function;
  };
  std::unique_ptr<Concept> job_;
};

class ThreadPool {
 public:
  // A pool of `threads` threads; 0 means one per online processor. Fails when the system
  // refuses to start a thread, after stopping those it did start.
  static Result<std::unique_ptr<ThreadPool>> create(std::size_t threads);

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  ~ThreadPool();

  void submit(PoolJob job);
  // Queues the jobs in order under one lock and wakes as many threads as there are jobs, so a
  // producer that is ahead of the pool pays one wake-up per batch rather than per job.
  void submit_all(std::vector<PoolJob> jobs);

  std::size_t thread_count() const { return threads_.size(); }

  // Jobs submitted and not yet run to their end: queued plus running.
  std::size_t unfinished_jobs() const;

 private:
  ThreadPool() = default;
  void run_jobs();
  void stop_and_join();

  mutable std::mutex mutex_;
  std::condition_variable work_or_stop_;
  std::deque<PoolJob> queue_;
  std::size_t unfinished_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// A pool built on first use and kept until this value is dropped. Several threads may ask at
// once; the pool is built exactly once and every caller gets that one.
class LazyThreadPool {
 public:
  LazyThreadPool() : slot_(std::make_unique<Slot>()) {}

  // The pool, building it with `threads` threads if it does not exist yet. A failed build
  // leaves nothing behind, so a later call tries again.
  Result<ThreadPool*> get(std::size_t threads) const;

  bool is_built() const;

 private:
  struct Slot {
    std::mutex mutex;
    std::unique_ptr<ThreadPool> pool;
  };
  std::unique_ptr<Slot> slot_;  // behind a pointer so that the owner stays movable
};

}  // namespace twinsift::base
