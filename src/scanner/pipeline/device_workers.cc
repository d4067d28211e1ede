#include "scanner/pipeline/device_workers.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/semaphore.h"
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
  void add(std::size_t count) {
    std::lock_guard lock(mutex_);
    pending_ += count;
  }
  void done() {
    // Counted and notified under the lock: once the waiter sees 0 it may drop this object, so
    // nothing here may touch it after the lock is released.
    std::lock_guard lock(mutex_);
    if (--pending_ == 0) all_done_.notify_all();
  }
  void wait_until_none() {
    std::unique_lock lock(mutex_);
    all_done_.wait(lock, [this] { return pending_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_done_;
  std::size_t pending_ = 0;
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

// One file on a pool thread. Members are dropped in reverse order, so the permit goes back
// before the job stops counting as pending, and both happen however the job ends: after its
// step answered, failed or answered nothing, or when the job is dropped without running.
struct FileJob {
  PendingUnit pending;
  const HashStep* step;
  FileResult* item;
  std::uint8_t* answered;
  base::SemaphorePermit permit;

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

// The body of a device's thread: submits the device's files and ends without waiting for them.
std::optional<Error> device_worker(PendingWork& pending, const Device& device,
                                   std::vector<FileResult>& items,
                                   std::vector<std::uint8_t>& answered, const HashStep& step,
                                   AccessKind access) {
  if (device.kind.type != DeviceKind::kSsd) {
    std::sort(items.begin(), items.end(), [](const FileResult& a, const FileResult& b) {
      return a.record.location < b.record.location;
    });
  }
  const Result<base::ThreadPool*> pool = device_pool(device, access);
  if (!pool) {
    return Error{pool.error().code,
                 fmt::format("Failed to build the {} thread pool of {}: {}",
                             access == AccessKind::kRandom ? "random-access" : "sequential",
                             device_label(device), pool.error().message)};
  }
  // The device thread is nearly always ahead of its pool; it is woken when half of the permits
  // are back, not for each one.
  const auto permits = static_cast<std::int64_t>(kJobsPerPoolThread * (*pool)->thread_count());
  const auto semaphore = std::make_shared<base::Semaphore>(permits, permits / 2);
  // Jobs go out in list order, as many at a time as there are free permits.
  for (std::size_t next = 0; next < items.size();) {
    std::vector<base::SemaphorePermit> permits = base::SemaphorePermit::acquire_up_to(
        semaphore, static_cast<std::int64_t>(items.size() - next));
    std::vector<base::PoolJob> jobs;
    jobs.reserve(permits.size());
    for (base::SemaphorePermit& permit : permits) {
      jobs.emplace_back(
          FileJob{PendingUnit(pending), &step, &items[next], &answered[next], std::move(permit)});
      ++next;
    }
    (*pool)->submit_all(std::move(jobs));
  }
  return std::nullopt;
}

}  // namespace

Result<void> hash_on_devices(DeviceHashes& hashes, const DeviceList& devices, const HashStep& step,
                             AccessKind access) {
  const std::size_t count = std::min(hashes.work.size(), devices.devices.size());
  hashes.answered.resize(hashes.work.size());
  for (std::size_t i = 0; i < hashes.work.size(); ++i) {
    hashes.answered[i].assign(hashes.work[i].size(), 0);
  }

  PendingWork pending;
  std::vector<std::optional<Error>> failures(count);
  std::vector<std::thread> threads;
  threads.reserve(count);
  {
    // Held while threads are started, so that the count cannot reach 0 before the last one is.
    const PendingUnit starting(pending);
    for (std::size_t i = 0; i < count; ++i) {
      if (hashes.work[i].empty()) continue;
      const Device& device = devices.devices[i];
      try {
        threads.emplace_back([&failure = failures[i], unit = PendingUnit(pending), &pending,
                              &device, &items = hashes.work[i], &answered = hashes.answered[i],
                              &step, access]() mutable {
          const PendingUnit running = std::move(unit);
          failure = device_worker(pending, device, items, answered, step, access);
        });
      } catch (const std::system_error& error) {
        failures[i] =
            Error{error.code().value(),
                  fmt::format("Failed to start the hashing thread of {}: {}", device_label(device),
                              platform::os_error(error.code().value()).message)};
        break;  // the stage fails anyway; the devices already started still finish their files
      }
    }
  }
  pending.wait_until_none();
  for (std::thread& thread : threads) thread.join();

  for (std::optional<Error>& failure : failures) {
    if (failure) return std::move(*failure);
  }
  return {};
}

Result<void> spawn_device_workers(std::vector<std::vector<FileResult>> work,
                                  const DeviceList& devices, HashStep step, StageResults& results,
                                  AccessKind access) {
  DeviceHashes hashes{std::move(work), {}};
  Result<void> ran = hash_on_devices(hashes, devices, step, access);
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
