// Saves replace the store file as a whole: a save that fails at any step, or a process killed in
// the middle of one, leaves the file before it complete, or the new one complete.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "json/json_value.h"
#include "platform/os_error.h"
#include "platform/testing/child_process.h"
#include "plugins/store/killed_child.h"
#include "plugins/store/store_calls.h"
#include "plugins/store/store_plugin.h"
#include "scratch_dir.h"

namespace twinsift::plugins::store {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr std::string_view kStore = ".atoms-storage.dat";
constexpr const char* kCrashFolderVariable = "TWINSIFT_STORE_CRASH_FOLDER";
constexpr const char* kFullDiskFolderVariable = "TWINSIFT_STORE_FULL_DISK_FOLDER";

using testing::read_text;

// Names of unfinished saves in the folder: the new files of saves that never took the name.
std::vector<fs::path> unfinished_saves(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(std::string(kStore) + ".tmp-")) {
      found.push_back(entry.path());
    }
  }
  return found;
}

shell::InvokeAnswer set(StorePlugin& plugin, std::string_view key, const nlohmann::json& value) {
  return testing::call(plugin, "set", {{"path", kStore}, {"key", key}, {"value", value}});
}

shell::InvokeAnswer save(StorePlugin& plugin) {
  return testing::call(plugin, "save", {{"path", kStore}});
}

TEST(StoreSave, AStepThatFailsLeavesTheFileBeforeAndIsAnswered) {
  using platform::ReplaceStep;
  for (const ReplaceStep step : {ReplaceStep::kCreate, ReplaceStep::kWrite, ReplaceStep::kSync,
                                 ReplaceStep::kRename, ReplaceStep::kSyncFolder}) {
    SCOPED_TRACE(static_cast<int>(step));
    const twinsift::testing::ScratchDir dir("store-save");
    std::atomic<bool> armed = false;
    StorePlugin plugin(dir.path().string(), platform::native_file_operations(),
                       [&](ReplaceStep at) -> Result<void> {
                         if (!armed || at != step) return {};
                         return platform::os_error(EIO);
                       });
    ASSERT_TRUE(set(plugin, "history", {"first run"}).success);
    ASSERT_TRUE(save(plugin).success);
    const std::string before = read_text(dir.path() / kStore);

    armed = true;
    ASSERT_TRUE(set(plugin, "history", {"first run", "second run"}).success);
    const shell::InvokeAnswer failed = save(plugin);
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.payload, fmt::format("cannot save the store file `{}`: Input/output error "
                                          "(os error 5)",
                                          (dir.path() / kStore).string()));
    if (step == ReplaceStep::kSyncFolder) {
      // The new file had taken the name already; only its durability is in doubt.
      EXPECT_EQ(read_text(dir.path() / kStore), R"({"history":["first run","second run"]})");
    } else {
      EXPECT_EQ(read_text(dir.path() / kStore), before);
    }
    EXPECT_TRUE(unfinished_saves(dir.path()).empty());

    // The keys stay in memory, and the next save that works writes them.
    EXPECT_EQ(testing::call(plugin, "get", {{"path", kStore}, {"key", "history"}}).payload,
              R"(["first run","second run"])");
    armed = false;
    EXPECT_TRUE(save(plugin).success);
    EXPECT_EQ(read_text(dir.path() / kStore), R"({"history":["first run","second run"]})");
  }
}

TEST(StoreSave, AWriteTheFileSystemRefusesLeavesTheFileBefore) {
  if (std::getenv(kFullDiskFolderVariable) != nullptr) GTEST_SKIP() << "parent role only";
  const twinsift::testing::ScratchDir dir("store-save");
  {
    StorePlugin plugin(dir.path().string());
    ASSERT_TRUE(set(plugin, "small", 1).success);
    ASSERT_TRUE(save(plugin).success);
  }
  // The child can write no file beyond 64 KiB, as on a full disk.
  const Result<int> status = platform::testing::run_this_program(
      {"--gtest_filter=StoreSaveChild.FullDisk"},
      {std::string(kFullDiskFolderVariable) + "=" + dir.path().string()});
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(*status, 0) << "the child's own checks failed";
  EXPECT_EQ(read_text(dir.path() / kStore), R"({"small":1})");
  EXPECT_TRUE(unfinished_saves(dir.path()).empty());
}

TEST(StoreSaveChild, FullDisk) {
  const char* folder = std::getenv(kFullDiskFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs only as the child of the test above";
  ASSERT_TRUE(platform::testing::limit_file_size(64 * 1024).ok());
  StorePlugin plugin(folder);
  ASSERT_TRUE(set(plugin, "large", std::string(1 << 20, 'x')).success);
  const shell::InvokeAnswer failed = save(plugin);
  EXPECT_FALSE(failed.success);
  EXPECT_THAT(failed.payload, HasSubstr("(os error 27)"));  // EFBIG
}

// The large value of the crash test's store, the same at every save.
nlohmann::json history() {
  nlohmann::json entries = nlohmann::json::array();
  for (int i = 0; i < 10'000; ++i) {
    entries.push_back({{"date", fmt::format("2026-12-14T15:30:{:02}.000Z", i % 60)}, {"run", i}});
  }
  return entries;
}

// The save number the file holds, once it was checked to be one save's whole text: the keys
// come in byte order, so "first" starts the text and "last" ends it, and both carry the number.
std::uint64_t check_whole_save(const fs::path& file, const json::JsonValue& expected_history) {
  const Result<json::JsonValue> parsed = json::parse_json(read_text(file));
  EXPECT_TRUE(parsed.ok()) << "the store file is torn: " << parsed.error().message;
  if (!parsed.ok()) return 0;
  const auto* members = std::get_if<json::JsonObject>(&parsed->data);
  EXPECT_TRUE(members != nullptr && members->size() == 3) << "not the store's three keys";
  if (members == nullptr || members->size() != 3) return 0;
  const auto& [first, history_member, last] = std::tie((*members)[0], (*members)[1], (*members)[2]);
  EXPECT_EQ(first.first, "first");
  EXPECT_EQ(history_member.first, "history");
  EXPECT_EQ(last.first, "last");
  EXPECT_EQ(first.second, last.second) << "the text's ends come from different saves";
  EXPECT_TRUE(history_member.second == expected_history);
  const auto* n = std::get_if<std::uint64_t>(&first.second.data);
  EXPECT_NE(n, nullptr);
  return n != nullptr ? *n : 0;
}

TEST(StoreSave, KilledInTheMiddleOfSavesLeavesOneWholeSave) {
  if (std::getenv(kCrashFolderVariable) != nullptr) GTEST_SKIP() << "parent role only";
  // On a loaded machine fewer kills meet a save at work; trials go on past kTrials until enough
  // did, up to kMostTrials.
  constexpr int kTrials = 20;
  constexpr int kMostTrials = 300;
  constexpr int kEnoughMidway = 5;
  const twinsift::testing::ScratchDir dir("store-crash");
  const fs::path folder = dir.path() / "data";
  const fs::path started = dir.path() / "started";
  {
    StorePlugin plugin(folder.string());
    ASSERT_TRUE(set(plugin, "first", 0).success);
    ASSERT_TRUE(set(plugin, "history", history()).success);
    ASSERT_TRUE(set(plugin, "last", 0).success);
    ASSERT_TRUE(save(plugin).success);
  }
  const Result<json::JsonValue> expected_history = json::parse_json(history().dump());
  ASSERT_TRUE(expected_history.ok());
  std::mt19937 random(1214);
  std::uint64_t last = 0;
  int midway = 0;
  int trial = 1;
  for (; trial <= kMostTrials; ++trial) {
    if (trial > kTrials && midway >= kEnoughMidway) break;
    testing::kill_child_at_random_moment("StoreSaveChild.SaveUntilKilled", kCrashFolderVariable,
                                         folder, started, random);
    if (HasFatalFailure()) return;

    const std::uint64_t n = check_whole_save(folder / kStore, *expected_history);
    if (::testing::Test::HasFailure()) return;
    // Each child finished a save before the kill: the file is newer than after the last trial.
    EXPECT_GT(n, last) << "an older save came back";
    last = n;
    const std::vector<fs::path> unfinished = unfinished_saves(folder);
    if (!unfinished.empty()) ++midway;
    for (const fs::path& path : unfinished) fs::remove(path);
  }
  EXPECT_GE(midway, kEnoughMidway) << "too few of " << trial - 1 << " kills met a save at work";

  // The file reads as it is: nothing needed mending.
  StorePlugin reader(folder.string());
  EXPECT_EQ(testing::call(reader, "get", {{"path", kStore}, {"key", "last"}}).payload,
            std::to_string(last));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// The child: saves the store with ever higher numbers until it is killed.
TEST(StoreSaveChild, SaveUntilKilled) {
  const char* folder = std::getenv(kCrashFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs only as the child of the test above";
  // Syncing takes a disk a while, often longer than the rest of a save. Here each sync takes at
  // least as long as the rest of the round before it, so that the kills meet the new file before
  // its rename often, however slowly this build or this machine runs.
  std::atomic<std::int64_t> pace_us = 5'000;
  std::atomic<std::int64_t> slept_us = 0;
  StorePlugin plugin(folder, platform::native_file_operations(),
                     [&](platform::ReplaceStep step) -> Result<void> {
                       if (step == platform::ReplaceStep::kSync) {
                         const std::int64_t pace = pace_us;
                         std::this_thread::sleep_for(std::chrono::microseconds(pace));
                         slept_us = pace;
                       }
                       return {};
                     });
  const shell::InvokeAnswer first =
      testing::call(plugin, "get", {{"path", kStore}, {"key", "last"}});
  ASSERT_TRUE(first.success) << first.payload;
  std::uint64_t n = std::stoull(first.payload);
  const fs::path started = fs::path(folder).parent_path() / "started";
  for (int round = 0; round < 100'000; ++round) {
    const auto start = std::chrono::steady_clock::now();
    ++n;
    ASSERT_TRUE(set(plugin, "first", n).success);
    ASSERT_TRUE(set(plugin, "last", n).success);
    const shell::InvokeAnswer saved = save(plugin);
    ASSERT_TRUE(saved.success) << saved.payload;
    const std::int64_t took = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count();
    pace_us = std::max<std::int64_t>(5'000, took - slept_us);
    if (round == 1) {
      // How long a round takes, for the parent to aim its kill; the rename shows it whole.
      std::ofstream(started.string() + ".new") << took;
      fs::rename(started.string() + ".new", started);
    }
  }
}

}  // namespace
}  // namespace twinsift::plugins::store
