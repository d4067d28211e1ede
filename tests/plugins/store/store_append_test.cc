// The store's "append" and the saves that find nothing to write.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/os_error.h"
#include "plugins/store/store_calls.h"
#include "plugins/store/store_plugin.h"
#include "scratch_dir.h"

namespace twinsift::plugins::store {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::send;

constexpr std::string_view kStore = ".atoms-storage.dat";

shell::InvokeAnswer run(shell::Plugin& plugin, std::string_view command, std::string arguments) {
  return send(plugin, command, std::move(arguments)).get();
}

std::string with(std::string_view key, std::string_view member, std::string_view json) {
  return fmt::format(R"({{"path":"{}","key":"{}",{}:{}}})", kStore, key, member, json);
}
std::string save_args() { return fmt::format(R"({{"path":"{}"}})", kStore); }

TEST(StoreAppend, AddsToTheListAndStoresWhatASetOfTheWholeListWould) {
  // Each case: the key's file before (none when empty), the values appended, the answer, and
  // the file after the save, byte for byte what the whole list's set would have written.
  const struct {
    std::string before;
    std::string values;
    bool success;
    std::string after;
  } cases[] = {
      {"", R"([{"run_id":"a"}])", true, R"({"h":[{"run_id":"a"}]})"},
      {R"({"h":[]})", R"([1, 2])", true, R"({"h":[1,2]})"},
      {R"({"h":[1]})", R"([2,{"x" : "\u00e9"}])", true, "{\"h\":[1,2,{\"x\":\"\xc3\xa9\"}]}"},
      {R"({"h":[1]})", "[]", true, R"({"h":[1]})"},
      // A damaged history (not a list) is refused and left as it is for the page to set whole.
      {R"({"h":{"run_id":"a"}})", "[1]", false, R"({"h":{"run_id":"a"}})"},
      {R"({"h":"text"})", "[1]", false, R"({"h":"text"})"},
  };
  for (const auto& c : cases) {
    const twinsift::testing::ScratchDir dir("store-append");
    if (!c.before.empty()) dir.write(kStore, c.before);
    StorePlugin plugin(dir.path().string());
    const shell::InvokeAnswer appended = run(plugin, "append", with("h", "\"values\"", c.values));
    EXPECT_EQ(appended.success, c.success)
        << c.before << " + " << c.values << ": " << appended.payload;
    ASSERT_TRUE(run(plugin, "save", save_args()).success);
    if (!c.success || c.values != "[]" || !c.before.empty()) {
      EXPECT_EQ(read_text(dir.path() / kStore), c.after) << c.before << " + " << c.values;
    }
    // The same list set whole gives the same file.
    if (c.success) {
      const twinsift::testing::ScratchDir whole("store-append");
      StorePlugin other(whole.path().string());
      const std::string list = c.after.substr(5, c.after.size() - 6);
      ASSERT_TRUE(run(other, "set", with("h", "\"value\"", list)).success);
      ASSERT_TRUE(run(other, "save", save_args()).success);
      EXPECT_EQ(read_text(whole.path() / kStore), c.after);
    }
  }
}

TEST(StoreAppend, WrongArgumentsAreRefusedAndChangeNothing) {
  const twinsift::testing::ScratchDir dir("store-append");
  dir.write(kStore, R"({"h":[1]})");
  StorePlugin plugin(dir.path().string());
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {with("h", "\"values\"", "7"),
       "invalid args `values` for command `append`: invalid type: integer `7`, expected a "
       "sequence"},
      {with("h", "\"other\"", "[1]"),
       "invalid args `values` for command `append`: command append missing required key values"},
      {fmt::format(R"({{"path":"{}","key":"h","values":[1],"values":[2]}})", kStore),
       "invalid args `values` for command `append`: duplicate field `values`"},
      {fmt::format(R"({{"path":"{}","values":[1]}})", kStore),
       "invalid args `key` for command `append`: command append missing required key key"},
  };
  for (const auto& c : cases) {
    const shell::InvokeAnswer answer = run(plugin, "append", c.arguments);
    EXPECT_FALSE(answer.success) << c.arguments;
    EXPECT_EQ(answer.payload, c.message) << c.arguments;
  }
  const shell::InvokeAnswer got =
      run(plugin, "get", fmt::format(R"({{"path":"{}","key":"h"}})", kStore));
  EXPECT_EQ(got.payload, "[1]");
}

// A save writes the file only when the keys differ from what it holds: a store of years of runs
// is not written again for a setting set to the value it had.
TEST(StoreAppend, ASaveWithNothingChangedLeavesTheFileAlone) {
  const twinsift::testing::ScratchDir dir("store-append");
  const std::string path = dir.write(kStore, R"({"a":1,"h":[1,2]})");
  const auto inode = [&] {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
  };
  const ino_t before = inode();
  StorePlugin plugin(dir.path().string());
  ASSERT_TRUE(run(plugin, "set", with("a", "\"value\"", " 1 ")).success);
  ASSERT_TRUE(run(plugin, "save", save_args()).success);
  EXPECT_EQ(inode(), before) << "the file was written again";

  ASSERT_TRUE(run(plugin, "set", with("a", "\"value\"", "2")).success);
  ASSERT_TRUE(run(plugin, "save", save_args()).success);
  EXPECT_NE(inode(), before);
  EXPECT_EQ(read_text(path), R"({"a":2,"h":[1,2]})");

  // A file not in the form a save writes (white space, keys out of order) is written on the
  // first save, as before.
  const std::string loose = dir.write(".loose.dat", R"({"h":[1], "a":1})");
  StorePlugin other(dir.path().string());
  ASSERT_TRUE(run(other, "save", R"({"path":".loose.dat"})").success);
  EXPECT_EQ(read_text(loose), R"({"a":1,"h":[1]})");
}

// The page sends a run by "append"; when that save fails it sets the whole list again, which the
// store already holds in memory. That set changes nothing, yet the save after it must still write
// the file: the run is on disk once, and only then.
TEST(StoreAppend, AnAppendWhoseSaveFailedIsWrittenByTheNextSaveOnce) {
  const twinsift::testing::ScratchDir dir("store-append");
  const std::string path = dir.write(kStore, R"({"h":[1]})");
  std::atomic<bool> full = true;  // read on the store's own thread
  StorePlugin plugin(dir.path().string(), platform::native_file_operations(),
                     [&full](platform::ReplaceStep step) -> Result<void> {
                       if (full && step == platform::ReplaceStep::kWrite) {
                         return platform::os_error(ENOSPC);
                       }
                       return {};
                     });
  ASSERT_TRUE(run(plugin, "append", with("h", "\"values\"", "[2]")).success);
  EXPECT_FALSE(run(plugin, "save", save_args()).success);
  EXPECT_EQ(read_text(path), R"({"h":[1]})");
  full = false;
  ASSERT_TRUE(run(plugin, "set", with("h", "\"value\"", "[1,2]")).success);
  ASSERT_TRUE(run(plugin, "save", save_args()).success);
  EXPECT_EQ(read_text(path), R"({"h":[1,2]})");
}

}  // namespace
}  // namespace twinsift::plugins::store
