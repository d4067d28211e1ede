#include "scanner/pipeline/device_workers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/concurrency_test_support.h"

namespace twinsift::scanner {
namespace {

using base::testing::eventually;
using platform::DiskKind;
using platform::MountedDisk;

constexpr std::uint64_t kDefault = 0;
constexpr std::uint64_t kFast = 1;  // a solid-state disk
constexpr std::uint64_t kSlow = 2;  // a rotating disk

class DeviceWorkersTest : public ::testing::Test {
 protected:
  void use_devices(const ThreadPoolMap& map) {
    devices_ = build_device_list(
        map, std::vector<MountedDisk>{{"/fast", "Fast", "ext4", DiskKind::kSolidState, false},
                                      {"/slow", "Slow", "ext4", DiskKind::kRotating, false}});
    work_.assign(devices_.devices.size(), {});
  }

  // A work item on `device`; the path's last name tells the test's steps what to do with it.
  void add(std::uint64_t device, const std::string& name, std::uint64_t len,
           std::uint64_t index_low, FileHash current = {}) {
    FileRecord record{*path_from_str("/item/" + name), FileId{device, FileIndex{0, index_low}}, len,
                      file_location(device, FileIndex{0, index_low})};
    work_[device].push_back(FileResult{std::move(record), current});
  }

  Result<void> run(HashStep step, AccessKind access = AccessKind::kRandom,
                   const ReadAhead& read_ahead = {}) {
    return spawn_device_workers(std::move(work_), devices_, std::move(step), results_, access,
                                read_ahead);
  }

  bool any_pool_built(std::uint64_t device) const {
    return devices_.devices[device].random_pool.is_built() ||
           devices_.devices[device].sequential_pool.is_built();
  }

  DeviceList devices_;
  std::vector<std::vector<FileResult>> work_;
  StageResults results_;
};

std::vector<std::string> names(const std::vector<FileRecord>& records) {
  std::vector<std::string> out;
  for (const FileRecord& record : records) out.emplace_back(record.path.name());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(DeviceWorkersTest, AStageWithoutFilesStartsNothing) {
  use_devices({});
  std::atomic<int> calls{0};
  const HashStep step = [&](const FileRecord&, FileHash hash) -> std::optional<FileHash> {
    ++calls;
    return hash;
  };
  ASSERT_TRUE(run(step).ok());
  EXPECT_TRUE(results_.empty());
  EXPECT_EQ(calls, 0);
  for (std::uint64_t device : {kDefault, kFast, kSlow}) EXPECT_FALSE(any_pool_built(device));

  work_.clear();  // no lists at all
  ASSERT_TRUE(run(step).ok());
  EXPECT_TRUE(results_.empty());
}

TEST_F(DeviceWorkersTest, ResultsAreFiledByLengthAndNewHashAcrossDevices) {
  use_devices({});
  add(kFast, "a", 10, 1, {0, 7});
  add(kSlow, "b", 10, 2, {0, 7});  // same length and group as "a", other device
  add(kSlow, "c", 10, 3, {0, 9});
  add(kFast, "d", 5, 4, {0, 7});
  add(kFast, "unreadable", 10, 5, {0, 7});
  add(kSlow, "throws", 10, 6, {0, 7});
  work_.push_back({});  // a list beyond the last device is ignored
  work_.back().push_back(FileResult{FileRecord{*path_from_str("/item/stray"), {}, 1, 0}, {}});

  const HashStep step = [](const FileRecord& record, FileHash current) -> std::optional<FileHash> {
    if (record.path.name() == "unreadable") return std::nullopt;
    if (record.path.name() == "throws") throw std::runtime_error("read failed");
    return FileHash{current.high + 1, current.low};
  };
  ASSERT_TRUE(run(step, AccessKind::kSequential).ok());

  std::vector<std::pair<StageKey, std::vector<std::string>>> filed;
  for (const auto& [key, records] : results_) filed.emplace_back(key, names(records));
  const std::vector<std::pair<StageKey, std::vector<std::string>>> expected = {
      {{5, FileHash{1, 7}}, {"d"}},
      {{10, FileHash{1, 7}}, {"a", "b"}},
      {{10, FileHash{1, 9}}, {"c"}},
  };
  EXPECT_EQ(filed, expected);

  // Only the pools of the stage's access kind, and only on devices with work.
  EXPECT_FALSE(any_pool_built(kDefault));
  for (std::uint64_t device : {kFast, kSlow}) {
    EXPECT_TRUE(devices_.devices[device].sequential_pool.is_built());
    EXPECT_FALSE(devices_.devices[device].random_pool.is_built());
  }
}

TEST_F(DeviceWorkersTest, OnlySolidStateDisksKeepTheirOrderOthersGoByLocation) {
  // One thread per pool: the step sees the files in submission order.
  use_devices(thread_pool_map(
      std::vector<ThreadPoolSetting>{{"ssd", 1, 1}, {"hdd", 1, 1}, {"unknown", 1, 1}}));
  const std::vector<std::uint64_t> given = {9, 3, 14, 1, 12, 7, 2, 11, 5, 13, 4, 8, 6, 10};
  std::vector<std::uint64_t> sorted = given;
  std::sort(sorted.begin(), sorted.end());

  for (std::uint64_t device : {kDefault, kFast, kSlow}) {
    for (std::uint64_t low : given) add(device, fmt::format("f{}", low), 1, low);
  }
  std::mutex mutex;
  std::vector<std::vector<std::uint64_t>> seen(3);
  const HashStep step = [&](const FileRecord& record, FileHash hash) -> std::optional<FileHash> {
    std::lock_guard lock(mutex);
    seen[location_device_index(record.location)].push_back(record.location & 0xffff);
    return hash;
  };
  ASSERT_TRUE(run(step).ok());
  EXPECT_EQ(seen[kDefault], sorted);
  EXPECT_EQ(seen[kSlow], sorted);
  EXPECT_EQ(seen[kFast], given);
}

TEST_F(DeviceWorkersTest, AtMostEightUnfinishedJobsPerPoolThread) {
  for (std::uint64_t threads : {1, 3}) {
    SCOPED_TRACE(threads);
    use_devices(thread_pool_map(std::vector<ThreadPoolSetting>{{"ssd", threads, threads}}));
    const std::uint64_t files = 40 * threads;
    for (std::uint64_t i = 0; i < files; ++i) add(kFast, fmt::format("f{}", i), 1, i);

    const std::size_t bound = 8 * threads;
    std::atomic<std::size_t> most{0};
    std::atomic<std::uint64_t> calls{0};
    std::atomic<bool> filled{false};
    const Device& device = devices_.devices[kFast];
    const HashStep step = [&](const FileRecord&, FileHash hash) -> std::optional<FileHash> {
      base::ThreadPool* pool = *device_pool(device, AccessKind::kRandom);
      // The first jobs hold every pool thread until the device has submitted all it may; no
      // job can finish before that, so the count only grows and the first to see it full
      // lets the others go too.
      if (calls++ < threads) {
        eventually([&] { return filled || (filled = pool->unfinished_jobs() >= bound); });
      }
      std::size_t now = pool->unfinished_jobs();
      std::size_t seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      return hash;
    };
    ASSERT_TRUE(run(step).ok());
    EXPECT_EQ(most, bound);
    std::size_t received = 0;
    for (const auto& [key, records] : results_) received += records.size();
    EXPECT_EQ(received, files);
    results_.clear();
  }
}

// What the warmers of a stage did: each file warmed, with how many of the pool's jobs had begun
// by then.
struct WarmLog {
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> warmed;  // (file, jobs begun)
  std::atomic<std::uint64_t> begun{0};
};

std::uint64_t file_number(const FileRecord& record) { return record.location & 0xffff; }

// Reading ahead stays a bounded distance ahead of the pool, by files and by bytes, and never
// warms a file twice; whatever the warmers do, every file is answered as without them. One
// pool thread, so at most 8 files are handed to the pool but not begun.
TEST_F(DeviceWorkersTest, ReadingAheadKeepsWithinItsBoundsAndChangesNoAnswer) {
  struct Case {
    const char* name;
    std::uint64_t span_length;
    std::uint64_t most_ahead;  // files warmed beyond those handed to the pool
  };
  const std::vector<Case> cases = {
      {"small spans: bounded by the file count", 4'096, kReadAheadFiles},
      {"large spans: two would pass the byte bound", kReadAheadBytes / 2 + 1, 1},
      {"a span beyond the byte bound is still warmed, alone", kReadAheadBytes + 1, 1},
  };
  constexpr std::uint64_t kFiles = 600;
  constexpr std::uint64_t kHandedNotBegun = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use_devices(thread_pool_map(std::vector<ThreadPoolSetting>{{"unknown", 1, 1}}));
    // Added in reverse: the device (of unknown kind) puts them in location order first.
    for (std::uint64_t i = kFiles; i-- > 0;) add(kDefault, fmt::format("f{}", i), 10, i, {0, i});

    WarmLog log;
    const ReadAhead read_ahead{[&](const FileRecord&) {
                                 return FileSpan{0, c.span_length};
                               },
                               [&](const FileRecord& record, FileSpan span) {
                                 if (span.length != c.span_length)
                                   throw std::logic_error("not the span given");
                                 if (file_number(record) % 97 == 5)
                                   throw std::runtime_error("a warming that fails");
                                 std::lock_guard lock(log.mutex);
                                 log.warmed.emplace_back(file_number(record), log.begun.load());
                                 return false;
                               }};
    const HashStep step = [&](const FileRecord&, FileHash hash) -> std::optional<FileHash> {
      ++log.begun;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      return FileHash{hash.high + 1, hash.low};
    };
    ASSERT_TRUE(run(step, AccessKind::kRandom, read_ahead).ok());

    std::uint64_t answered = 0;
    for (const auto& [key, records] : results_) {
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(key.second, (FileHash{1, file_number(records[0])}));
      ++answered;
    }
    EXPECT_EQ(answered, kFiles);
    results_.clear();

    std::vector<std::uint64_t> files;
    std::uint64_t furthest = 0;
    for (const auto& [file, begun] : log.warmed) {
      files.push_back(file);
      EXPECT_LT(file, begun + kHandedNotBegun + c.most_ahead) << "file " << file;
      furthest = std::max(furthest, file);
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(std::adjacent_find(files.begin(), files.end()), files.end()) << "warmed twice";
    // The files handed out at the start are never warmed; the warmers did get ahead of the pool.
    EXPECT_TRUE(files.empty() || files.front() >= kHandedNotBegun);
    EXPECT_GT(furthest, kHandedNotBegun);
  }
}

// Reading a whole file ahead is left out on a rotating disk, where one reader at a time keeps the
// head on one file; reading the first bytes ahead happens on every kind of disk.
TEST_F(DeviceWorkersTest, WholeFilesAreNotReadAheadOnARotatingDisk) {
  struct Case {
    AccessKind access;
    std::uint64_t device;
    bool warmed;
  };
  const std::vector<Case> cases = {
      {AccessKind::kSequential, kSlow, false}, {AccessKind::kRandom, kSlow, true},
      {AccessKind::kSequential, kFast, true},  {AccessKind::kSequential, kDefault, true},
      {AccessKind::kRandom, kDefault, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("device {}, {}", c.device,
                             c.access == AccessKind::kRandom ? "random" : "sequential"));
    use_devices(thread_pool_map(std::vector<ThreadPoolSetting>{{"default", 1, 1}}));
    for (std::uint64_t i = 0; i < 200; ++i) add(c.device, fmt::format("f{}", i), 1, i);
    std::atomic<std::uint64_t> warmed{0};
    const ReadAhead read_ahead{[](const FileRecord&) {
                                 return FileSpan{0, 1};
                               },
                               [&](const FileRecord&, FileSpan) {
                                 ++warmed;
                                 return false;
                               }};
    const HashStep slow_step = [](const FileRecord&, FileHash hash) -> std::optional<FileHash> {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      return hash;
    };
    ASSERT_TRUE(run(slow_step, c.access, read_ahead).ok());
    EXPECT_EQ(warmed > 0, c.warmed);
    results_.clear();
  }
}

// On a warm cache the warmers stand back: after a run of files found in memory, the helping
// warmers stop and the device's own looks only now and then, so they cost the pool little.
TEST_F(DeviceWorkersTest, WarmersStandBackWhenTheFilesAreInMemory) {
  use_devices(thread_pool_map(std::vector<ThreadPoolSetting>{{"ssd", 1, 1}}));
  constexpr std::uint64_t kFiles = 3'000;
  for (std::uint64_t i = 0; i < kFiles; ++i) add(kFast, fmt::format("f{}", i), 1, i);
  std::atomic<std::uint64_t> looked_at{0};
  const ReadAhead read_ahead{[](const FileRecord&) {
                               return FileSpan{0, 1};
                             },
                             [&](const FileRecord&, FileSpan) {
                               ++looked_at;
                               return true;  // in memory already
                             }};
  const HashStep step = [](const FileRecord&, FileHash hash) -> std::optional<FileHash> {
    std::this_thread::sleep_for(std::chrono::microseconds(20));
    return hash;
  };
  ASSERT_TRUE(run(step, AccessKind::kRandom, read_ahead).ok());
  EXPECT_GT(looked_at, 0u);
  EXPECT_LT(looked_at, kFiles / 2);
}

}  // namespace
}  // namespace twinsift::scanner
