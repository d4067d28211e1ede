#include "scanner/pipeline/device_workers.h"

#include <tbb/parallel_sort.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/thread_pool.h"
#include "platform/os_error.h"

namespace twinsift::scanner {
namespace {

using SharedStep = std::shared_ptr<const HashStep>;

// Unfinished jobs allowed per pool thread: enough to keep every thread busy, few enough that a
// device with many files does not queue them all and lose the submission order's benefit.
constexpr std::uint64_t kJobsPerPoolThread = 8;

std::string device_label(const Device& device) {
  return fmt::format("device {} (\"{}\")", device.index, device.name);
}

// The work of the stage not yet ended: device threads and file jobs. The stage thread sleeps
// once, until the count is back at 0, instead of being woken for every file's result.
class PendingWork {
 public:
  void add(std::size_t count) { pending_.fetch_add(count, std::memory_order_relaxed); }
  void done() {
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Only the last one takes the lock. The waiter returns only after this has let go of it, so
    // the waiter may drop this object as soon as it wakes.
    std::lock_guard lock(mutex_);
    none_left_ = true;
    all_done_.notify_all();
  }
  void wait_until_none() {
    std::unique_lock lock(mutex_);
    all_done_.wait(lock, [this] { return none_left_; });
  }

 private:
  std::atomic<std::size_t> pending_{0};
  std::mutex mutex_;
  std::condition_variable all_done_;
  bool none_left_ = false;  // guarded by mutex_
};

// One unit of PendingWork, ended when this is dropped, however its holder ends.
class PendingUnit {
 public:
  explicit PendingUnit(PendingWork& work) : work_(&work) { work.add(1); }
  PendingUnit(PendingUnit&& other) noexcept : work_(std::exchange(other.work_, nullptr)) {}
  PendingUnit& operator=(PendingUnit&&) = delete;
  ~PendingUnit() {
    if (work_ != nullptr) work_->done();
  }

 private:
  PendingWork* work_;
};

// Hands a device's items to its pool in list order and keeps the pool's queue full: a first
// window of jobs from the device thread, then one more each time a job ends, from the thread that
// ran it. No thread has to be woken to keep the pool busy, and the number of unfinished jobs
// never exceeds the window. Jobs that end at the same moment may queue their successors in
// either order; with one pool thread the order is exact.
class DeviceFeeder {
 public:
  DeviceFeeder(PendingWork& pending, const HashStep& step, std::vector<FileResult>& items,
               std::vector<std::uint8_t>& answered)
      : pending_(pending), step_(step), items_(items), answered_(answered) {}

  // Submits the first `window` items; the jobs then feed the rest themselves.
  void start(base::ThreadPool& pool, std::size_t window) {
    pool_ = &pool;  // seen by the jobs through the pool's queue
    const std::size_t end = std::min(items_.size(), window);
    next_.store(end, std::memory_order_relaxed);
    std::vector<base::PoolJob> jobs;
    jobs.reserve(end);
    for (std::size_t index = 0; index < end; ++index) jobs.emplace_back(job(index));
    pool.submit_all(std::move(jobs));
  }

  // Called as a job ends: the next item, if any, takes its place.
  void feed_one() {
    const std::size_t index = next_.fetch_add(1);
    if (index < items_.size()) pool_->submit(job(index));
    // Only the job that reaches the waiter's mark takes the lock, not every job of the stage.
    if (index + 1 >= wake_at_.load()) {
      std::lock_guard lock(wake_mutex_);
      taken_.notify_all();
    }
  }

  // How many items the pool has been handed; it only grows, past the item count at the end.
  std::size_t taken() const { return std::min(next_.load(), items_.size()); }

  // Sleeps until the pool has been handed `count` items, or all of them.
  void wait_until_taken(std::size_t count) {
    count = std::min(count, items_.size());
    std::unique_lock lock(wake_mutex_);
    // The mark is stored before the count is read, and a job adds to the count before it reads
    // the mark: either the job sees the mark and wakes this, or this sees the job's count.
    wake_at_.store(count);
    taken_.wait(lock, [&] { return next_.load() >= count; });
    wake_at_.store(kNobodyWaits);
  }

 private:
  // Ends as its job is dropped (after the pool has stopped counting it as unfinished): first the
  // next job is submitted, then this one stops counting as pending, so the pending count never
  // touches 0 while items are left.
  struct FeedOnEnd {
    DeviceFeeder* feeder;
    FeedOnEnd(const FeedOnEnd&) = delete;
    FeedOnEnd(FeedOnEnd&& other) noexcept : feeder(std::exchange(other.feeder, nullptr)) {}
    explicit FeedOnEnd(DeviceFeeder* to_feed) : feeder(to_feed) {}
    ~FeedOnEnd() {
      if (feeder != nullptr) feeder->feed_one();
    }
  };

  // One file on a pool thread. Members are dropped in reverse order: the next job is fed before
  // this one stops counting as pending, however it ends (its step answered, failed or answered
  // nothing).
  struct FileJob {
    PendingUnit pending;
    FeedOnEnd feed;
    const HashStep* step;
    FileResult* item;
    std::uint8_t* answered;

    void operator()() {
      std::optional<FileHash> hash;
      try {
        hash = (*step)(item->record, item->hash);
      } catch (...) {
        return;  // a failing step drops its file like one that answered nothing
      }
      if (!hash) return;
      item->hash = *hash;
      *answered = 1;
    }
  };

  base::PoolJob job(std::size_t index) {
    return FileJob{PendingUnit(pending_), FeedOnEnd(this), &step_, &items_[index],
                   &answered_[index]};
  }

  PendingWork& pending_;
  const HashStep& step_;
  std::vector<FileResult>& items_;
  std::vector<std::uint8_t>& answered_;
  base::ThreadPool* pool_ = nullptr;
  std::atomic<std::size_t> next_{0};  // the next item to submit
  static constexpr std::size_t kNobodyWaits = std::numeric_limits<std::size_t>::max();
  std::atomic<std::size_t> wake_at_{kNobodyWaits};  // the count a waiter needs, if any
  std::mutex wake_mutex_;
  std::condition_variable taken_;
};

// Once the warmers have caught up with their bound, they sleep until the pool has taken this many
// more files, so that they wake once per batch rather than once per file.
constexpr std::size_t kReadAheadBatch = 32;

// Threads per device that ask for files ahead: one thread's system calls per file take about as
// long as a fast disk's read, so one alone would fall behind a pool with few threads.
constexpr unsigned kWarmersPerDevice = 4;

// Hands out the files to warm, in the pool's order, at most kReadAheadFiles files and
// kReadAheadBytes bytes ahead of it; files the pool has been handed before their turn came are
// passed over. Shared by a device's warming threads.
class WarmCursor {
 public:
  WarmCursor(DeviceFeeder& feeder, const std::vector<FileResult>& items,
             const ReadAhead& read_ahead)
      : feeder_(feeder), items_(items), read_ahead_(read_ahead) {}

  // The next file to warm, once the bounds allow it; nothing once every file is warmed or has
  // been handed to the pool. While one caller waits for the pool, the others wait for it.
  std::optional<std::size_t> claim() {
    std::lock_guard lock(mutex_);
    for (;;) {
      const std::size_t taken = feeder_.taken();
      for (; first_ahead_ < std::min(taken, next_); ++first_ahead_) {
        bytes_ahead_ -= read_ahead_.span(items_[first_ahead_].record).length;
      }
      if (next_ < taken) {
        next_ = taken;
        first_ahead_ = taken;
        bytes_ahead_ = 0;
      }
      if (next_ >= items_.size()) return std::nullopt;

      const std::uint64_t length = read_ahead_.span(items_[next_].record).length;
      if (next_ >= taken + kReadAheadFiles) {
        feeder_.wait_until_taken(taken + kReadAheadBatch);
      } else if (bytes_ahead_ > 0 && bytes_ahead_ + length > kReadAheadBytes) {
        feeder_.wait_until_taken(taken + 1);
      } else {
        bytes_ahead_ += length;
        return next_++;
      }
    }
  }

 private:
  DeviceFeeder& feeder_;
  const std::vector<FileResult>& items_;
  const ReadAhead& read_ahead_;
  std::mutex mutex_;
  std::size_t next_ = 0;           // the next file to warm
  std::size_t first_ahead_ = 0;    // the first warmed file the pool has not been handed yet
  std::uint64_t bytes_ahead_ = 0;  // the spans of the files from first_ahead_ up to next_
};

// A warmer that finds this many files in a row in memory already is on a warm cache, where its
// system calls would only slow the pool down: a helping warmer stops, and the device's own warmer
// from then on looks at one file per pause, the next one the pool has not reached, until it finds
// one that is not in memory.
constexpr std::size_t kInMemoryRun = 32;
constexpr std::chrono::milliseconds kProbePause{1};

void warm_claimed(WarmCursor& cursor, const std::vector<FileResult>& items,
                  const ReadAhead& read_ahead, bool helper) {
  try {
    std::size_t in_memory_run = 0;
    while (const std::optional<std::size_t> index = cursor.claim()) {
      const FileRecord& record = items[*index].record;
      const FileSpan span = read_ahead.span(record);
      if (span.length == 0) continue;
      in_memory_run = read_ahead.warm(record, span) ? in_memory_run + 1 : 0;
      if (in_memory_run >= kInMemoryRun) {
        if (helper) return;
        std::this_thread::sleep_for(kProbePause);
      }
    }
  } catch (...) {
    // Reading ahead only saves time; the pool reads every file either way.
  }
}

// Warms the files ahead of the pool on this thread and a few more; returns once every file is
// warmed or handed to the pool. Warmers that cannot be started leave the work to the others.
void read_ahead_of(DeviceFeeder& feeder, const std::vector<FileResult>& items,
                   const ReadAhead& read_ahead) {
  WarmCursor cursor(feeder, items, read_ahead);
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < kWarmersPerDevice; ++i) {
    try {
      helpers.emplace_back(warm_claimed, std::ref(cursor), std::cref(items), std::cref(read_ahead),
                           true);
    } catch (const std::system_error&) {
      break;
    }
  }
  warm_claimed(cursor, items, read_ahead, false);
  for (std::thread& helper : helpers) helper.join();
}

// The body of a device's thread: orders the device's files, starts feeding its pool and, with a
// read-ahead, warms the files ahead of the pool until the pool has been handed all of them.
Result<void> device_worker(const Device& device, DeviceFeeder& feeder,
                           std::vector<FileResult>& items, AccessKind access,
                           const ReadAhead& read_ahead) {
  if (device.kind.type != DeviceKind::kSsd) {
    tbb::parallel_sort(items.begin(), items.end(), [](const FileResult& a, const FileResult& b) {
      return a.record.location < b.record.location;
    });
  }
  const Result<base::ThreadPool*> pool = device_pool(device, access);
  if (!pool) {
    return error_in_context(
        pool.error(), fmt::format("Failed to build the {} thread pool of {}",
                                  access == AccessKind::kRandom ? "random-access" : "sequential",
                                  device_label(device)));
  }
  feeder.start(**pool, kJobsPerPoolThread * (*pool)->thread_count());
  const bool one_file_at_a_time =
      device.kind.type == DeviceKind::kHdd && access == AccessKind::kSequential;
  if (read_ahead.span && read_ahead.warm && !one_file_at_a_time) {
    read_ahead_of(feeder, items, read_ahead);
  }
  return {};
}

}  // namespace

Result<void> hash_on_devices(DeviceHashes& hashes, const DeviceList& devices, const HashStep& step,
                             AccessKind access, const ReadAhead& read_ahead) {
  const std::size_t count = std::min(hashes.work.size(), devices.devices.size());
  hashes.answered.resize(hashes.work.size());
  for (std::size_t i = 0; i < hashes.work.size(); ++i) {
    hashes.answered[i].assign(hashes.work[i].size(), 0);
  }

  PendingWork pending;
  std::vector<std::unique_ptr<DeviceFeeder>> feeders;
  for (std::size_t i = 0; i < count; ++i) {
    feeders.push_back(
        std::make_unique<DeviceFeeder>(pending, step, hashes.work[i], hashes.answered[i]));
  }
  std::vector<Result<void>> failures(count);
  std::vector<std::thread> threads;
  threads.reserve(count);
  {
    // Held while threads are started, so that the count cannot reach 0 before the last one is.
    const PendingUnit starting(pending);
    for (std::size_t i = 0; i < count; ++i) {
      if (hashes.work[i].empty()) continue;
      const Device& device = devices.devices[i];
      try {
        threads.emplace_back([&failure = failures[i], unit = PendingUnit(pending), &device,
                              &feeder = *feeders[i], &items = hashes.work[i], access,
                              &read_ahead]() mutable {
          const PendingUnit running = std::move(unit);
          failure = device_worker(device, feeder, items, access, read_ahead);
        });
      } catch (const std::system_error& error) {
        failures[i] = error_in_context(
            platform::os_error(error.code().value()),
            fmt::format("Failed to start the hashing thread of {}", device_label(device)));
        break;  // the stage fails anyway; the devices already started still finish their files
      }
    }
  }
  pending.wait_until_none();
  for (std::thread& thread : threads) thread.join();

  for (Result<void>& failure : failures) {
    if (!failure) return std::move(failure);
  }
  return {};
}

Result<void> spawn_device_workers(std::vector<std::vector<FileResult>> work,
                                  const DeviceList& devices, HashStep step, StageResults& results,
                                  AccessKind access, const ReadAhead& read_ahead) {
  DeviceHashes hashes{std::move(work), {}};
  Result<void> ran = hash_on_devices(hashes, devices, step, access, read_ahead);
  for (std::size_t d = 0; d < hashes.work.size(); ++d) {
    for (std::size_t i = 0; i < hashes.work[d].size(); ++i) {
      if (!hashes.answered[d][i]) continue;
      FileResult& item = hashes.work[d][i];
      results[StageKey{item.record.len, item.hash}].push_back(std::move(item.record));
    }
  }
  return ran;
}

}  // namespace twinsift::scanner
