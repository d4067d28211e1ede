// The back end's changes of a store: in line with the page's calls, saved before the caller goes
// on, and never leaving half a change or half a file.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <vector>

#include "json/json_value.h"
#include "platform/os_error.h"
#include "plugins/store/store_calls.h"
#include "plugins/store/store_plugin.h"
#include "scratch_dir.h"

namespace twinsift::plugins::store {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr std::string_view kStore = ".atoms-storage.dat";

using testing::read_text;

std::string set_args(std::string_view key, std::string_view value_json) {
  return fmt::format(R"({{"path":"{}","key":"{}","value":{}}})", kStore, key, value_json);
}

// Sets `key` to a count one more than `from` holds (0 when it holds none).
KeysChange count_on(std::string from, std::string key) {
  return [from, key](StoreKeys& keys) -> Result<void> {
    std::uint64_t count = 0;
    if (const auto found = keys.find(from); found != keys.end()) {
      count = std::get<std::uint64_t>(found->second.data);
    }
    keys.insert_or_assign(key, json::JsonValue{count + 1});
    return {};
  };
}

TEST(StoreUpdate, ComesAfterTheCallsSentBeforeAndBeforeThoseAfterAndIsSaved) {
  const twinsift::testing::ScratchDir dir("store-update");
  StorePlugin plugin(dir.path().string());
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::future<shell::InvokeAnswer> before =
        testing::send(plugin, "set", set_args("page", std::to_string(round)));
    const Result<void> updated = plugin.update(kStore, count_on("page", "backend"));
    ASSERT_TRUE(updated.ok()) << updated.error().message;
    EXPECT_TRUE(before.get().success);
    // Saved before update answered, with the page's value it came after.
    EXPECT_EQ(read_text(dir.path() / kStore),
              fmt::format(R"({{"backend":{},"page":{}}})", round + 1, round));
    std::future<shell::InvokeAnswer> after =
        testing::send(plugin, "get", nlohmann::json{{"path", kStore}, {"key", "backend"}}.dump());
    EXPECT_EQ(after.get().payload, std::to_string(round + 1));
  }
}

TEST(StoreUpdate, AFailureIsAnsweredAndLeavesTheFileWhole) {
  const twinsift::testing::ScratchDir dir("store-update");
  std::atomic<bool> full = false;
  StorePlugin plugin(dir.path().string(), platform::native_file_operations(),
                     [&](platform::ReplaceStep step) -> Result<void> {
                       if (full && step == platform::ReplaceStep::kWrite) {
                         return platform::os_error(ENOSPC);
                       }
                       return {};
                     });
  ASSERT_TRUE(plugin.update(kStore, count_on("none", "k")).ok());
  const std::string before = read_text(dir.path() / kStore);
  ASSERT_EQ(before, R"({"k":1})");
  const auto get_k = [&] {
    return testing::call(plugin, "get", {{"path", kStore}, {"key", "k"}}).payload;
  };

  // A change that fails half way: nothing of it stays.
  const Result<void> refused = plugin.update(kStore, [](StoreKeys& keys) -> Result<void> {
    keys.insert_or_assign("k", json::JsonValue{std::uint64_t{99}});
    return plain_error("the change could not be made");
  });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "the change could not be made");
  EXPECT_EQ(get_k(), "1");
  EXPECT_EQ(read_text(dir.path() / kStore), before);

  // No room for the save: answered; the file keeps its old keys whole, the change waits in memory
  // for the next save that works.
  full = true;
  const Result<void> unsaved = plugin.update(kStore, count_on("k", "k"));
  ASSERT_FALSE(unsaved.ok());
  EXPECT_THAT(unsaved.error().message, HasSubstr("(os error 28)"));
  EXPECT_EQ(read_text(dir.path() / kStore), before);
  EXPECT_EQ(get_k(), "2");
  full = false;
  ASSERT_TRUE(testing::call(plugin, "save", {{"path", kStore}}).success);
  EXPECT_EQ(read_text(dir.path() / kStore), R"({"k":2})");

  // Names the page may not use are refused here too, and so is a store without a folder.
  const Result<void> outside = plugin.update("../elsewhere.dat", count_on("k", "k"));
  ASSERT_FALSE(outside.ok());
  EXPECT_THAT(outside.error().message, HasSubstr("invalid store path"));
  StorePlugin nowhere(std::nullopt);
  EXPECT_FALSE(nowhere.update(kStore, count_on("k", "k")).ok());
}

TEST(StoreUpdate, AnUnreadableStoreIsMovedAsideFirst) {
  const twinsift::testing::ScratchDir dir("store-update");
  dir.write(kStore, "{ not json");
  StorePlugin plugin(dir.path().string());
  ASSERT_TRUE(plugin.update(kStore, count_on("k", "k")).ok());
  EXPECT_EQ(read_text(dir.path() / kStore), R"({"k":1})");
  int aside = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path().filename().string().starts_with(".atoms-storage.dat.unreadable-")) {
      ++aside;
      EXPECT_EQ(read_text(entry.path()), "{ not json");
    }
  }
  EXPECT_EQ(aside, 1);
}

}  // namespace
}  // namespace twinsift::plugins::store
