#include "scanner/pipeline/device_workers.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/channel.h"
#include "base/semaphore.h"
#include "platform/os_error.h"

namespace twinsift::scanner {
namespace {

using ResultSender = base::ChannelSender<FileResult>;
using SharedStep = std::shared_ptr<const HashStep>;

// Unfinished jobs allowed per pool thread: enough to keep every thread busy, few enough that a
// device with many files does not queue them all and lose the submission order's benefit.
constexpr std::uint64_t kJobsPerPoolThread = 8;

std::string device_label(const Device& device) {
  return fmt::format("device {} (\"{}\")", device.index, device.name);
}

// One file on a pool thread. Members are dropped in reverse order, so the permit goes back
// before the sender, and it goes back however the job ends: after sending, after the step
// answered nothing or failed, or when the job is dropped without running.
struct FileJob {
  ResultSender sender;
  SharedStep step;
  FileResult item;
  base::SemaphorePermit permit;

  void operator()() {
    std::optional<FileHash> hash;
    try {
      hash = (*step)(item.record, item.hash);
    } catch (...) {
      return;  // a failing step drops its file like one that answered nothing
    }
    if (hash) sender.send(FileResult{std::move(item.record), *hash});
  }
};

// The body of a device's thread: submits the device's files and ends without waiting for them;
// the jobs hold their own senders, so the stage keeps receiving until the last one is done.
std::optional<Error> device_worker(ResultSender sender, const Device& device,
                                   std::vector<FileResult> items, SharedStep step,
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
      jobs.emplace_back(FileJob{sender, step, std::move(items[next++]), std::move(permit)});
    }
    (*pool)->submit_all(std::move(jobs));
  }
  return std::nullopt;
}

}  // namespace

Result<void> spawn_device_workers(std::vector<std::vector<FileResult>> work,
                                  const DeviceList& devices, HashStep step, StageResults& results,
                                  AccessKind access) {
  auto [sender, receiver] = base::make_channel<FileResult>();
  const SharedStep shared_step = std::make_shared<const HashStep>(std::move(step));
  const std::size_t count = std::min(work.size(), devices.devices.size());

  std::vector<std::optional<Error>> failures(count);
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (work[i].empty()) continue;
    const Device& device = devices.devices[i];
    try {
      threads.emplace_back([&failure = failures[i], sender = sender, &device,
                            items = std::move(work[i]), shared_step, access]() mutable {
        failure = device_worker(std::move(sender), device, std::move(items), std::move(shared_step),
                                access);
      });
    } catch (const std::system_error& error) {
      failures[i] =
          Error{error.code().value(),
                fmt::format("Failed to start the hashing thread of {}: {}", device_label(device),
                            platform::os_error(error.code().value()).message)};
      break;  // the stage fails anyway; the devices already started still finish their files
    }
  }

  // Only the device threads and their jobs may hold senders now, so receiving ends with them.
  sender.close();
  while (std::optional<FileResult> result = receiver.receive()) {
    results[StageKey{result->record.len, result->hash}].push_back(std::move(result->record));
  }
  for (std::thread& thread : threads) thread.join();

  for (std::optional<Error>& failure : failures) {
    if (failure) return std::move(*failure);
  }
  return {};
}

}  // namespace twinsift::scanner
