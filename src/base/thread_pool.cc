#include "base/thread_pool.h"

#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "platform/disks.h"
#include "platform/os_error.h"

namespace twinsift::base {

Result<std::unique_ptr<ThreadPool>> ThreadPool::create(std::size_t threads) {
  if (threads == 0) threads = platform::processor_count();
  std::unique_ptr<ThreadPool> pool(new ThreadPool());
  try {
    for (std::size_t i = 0; i < threads; ++i) {
      pool->threads_.emplace_back([raw = pool.get()] { raw->run_jobs(); });
    }
  } catch (const std::system_error& error) {
    const std::size_t started = pool->threads_.size();
    pool->stop_and_join();
    return error_in_context(
        platform::os_error(error.code().value()),
        fmt::format("Failed to start thread {} of a pool of {}", started + 1, threads));
  } catch (const std::exception& error) {  // no memory left for the thread list
    pool->stop_and_join();
    return plain_error(
        fmt::format("Failed to start a pool of {} threads: {}", threads, error.what()));
  }
  return pool;
}

ThreadPool::~ThreadPool() { stop_and_join(); }

void ThreadPool::stop_and_join() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_or_stop_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void ThreadPool::submit(PoolJob job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    ++unfinished_;
  }
  work_or_stop_.notify_one();
}

void ThreadPool::submit_all(std::vector<PoolJob> jobs) {
  if (jobs.empty()) return;
  const std::size_t count = jobs.size();
  {
    std::lock_guard lock(mutex_);
    for (PoolJob& job : jobs) queue_.push_back(std::move(job));
    unfinished_ += count;
  }
  if (count == 1) {
    work_or_stop_.notify_one();
  } else {
    work_or_stop_.notify_all();
  }
}

std::size_t ThreadPool::unfinished_jobs() const {
  std::lock_guard lock(mutex_);
  return unfinished_;
}

void ThreadPool::run_jobs() {
  // The job this thread ran last: it stops counting as unfinished under the same lock that takes
  // the next one, so a busy thread locks the queue once per job.
  std::optional<PoolJob> ended;
  for (;;) {
    std::optional<PoolJob> job;
    {
      std::unique_lock lock(mutex_);
      if (ended) {
        --unfinished_;
      } else {
        work_or_stop_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
      }
      if (!queue_.empty()) {
        job.emplace(std::move(queue_.front()));
        queue_.pop_front();
      }
    }
    // Dropped only now, so that whatever the job holds (a permit that lets its producer submit
    // the next job) is given back after the job stopped counting as unfinished.
    ended.reset();
    if (!job) continue;  // nothing queued: wait above, after the ended job had its say
    try {
      (*job)();
    } catch (...) {
      // The job is lost; what it holds is released as after a normal end.
    }
    ended = std::move(job);
  }
}

Result<ThreadPool*> LazyThreadPool::get(std::size_t threads) const {
  std::lock_guard lock(slot_->mutex);
  if (!slot_->pool) {
    Result<std::unique_ptr<ThreadPool>> built = ThreadPool::create(threads);
    if (!built) return built.error();
    slot_->pool = std::move(*built);
  }
  return slot_->pool.get();
}

bool LazyThreadPool::is_built() const {
  std::lock_guard lock(slot_->mutex);
  return slot_->pool != nullptr;
}

}  // namespace twinsift::base
