/*
 * Drives the store plugin through its commands (has, get, set, delete, save, load), each sent as
 * JSON argument text, and checks both the answers and what reaches the data folder. Every test
 * builds a plugin on a scratch folder. Keys live in memory, held apart for each store path, until
 * a save writes that one store as a single JSON object, or the exit event writes every store that
 * was opened. The tests cover how values round-trip, how bad arguments are refused, a missing data
 * folder, the order in which queued calls are answered, and calls still pending when the plugin is
 * destroyed.
 */
#include "plugins/store/store_plugin.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "json/json_value.h"
#include "platform/data_directory.h"
#include "plugins/store/store_calls.h"
#include "scratch_dir.h"

namespace twinsift::plugins::store {
namespace {

namespace fs = std::filesystem;
using testing::args_text;
using ::testing::HasSubstr;
using testing::send;
using ::testing::StartsWith;

constexpr std::string_view kStore = ".atoms-storage.dat";

using testing::read_text;

// Blocks on the answer's future, so each call has finished before the next one is sent; the
// ordering and exit tests send without waiting instead.
shell::InvokeAnswer run(shell::Plugin& plugin, std::string_view command, std::string arguments) {
  return send(plugin, command, std::move(arguments)).get();
}

// The value text goes in raw, without quotes, so it must already be JSON: set_args("s", "k", "1")
// gives {"path":"s","key":"k","value":1}. The duplicate-field case below uses this to slip a
// second "value" member in. The doubled braces are fmt escapes.
std::string set_args(std::string_view path, std::string_view key, std::string_view value_json) {
  return fmt::format(R"({{"path":"{}","key":"{}","value":{}}})", path, key, value_json);
}

std::string path_args(std::string_view path) { return fmt::format(R"({{"path":"{}"}})", path); }

TEST(StorePlugin, CommandsActOnTheKeysInMemory) {
  const twinsift::testing::ScratchDir dir("store");
  StorePlugin plugin(dir.path().string());
  struct Step {
    std::string_view command;
    std::string arguments;
    std::string answer;
  };
  // One plugin runs the steps in order, so each expected answer depends on the steps before it.
  const Step steps[] = {
      {"has", args_text(kStore, "k"), "false"},
      {"get", args_text(kStore, "k"), "null"},
      {"delete", args_text(kStore, "k"), "false"},
      {"set", set_args(kStore, "k", "1"), "null"},
      {"has", args_text(kStore, "k"), "true"},
      {"get", args_text(kStore, "k"), "1"},
      {"set", set_args(kStore, "k", R"("two")"), "null"},
      {"get", args_text(kStore, "k"), R"("two")"},
      // A stored null is a value: "has" tells it apart from a missing key.
      {"set", set_args(kStore, "n", "null"), "null"},
      {"has", args_text(kStore, "n"), "true"},
      {"get", args_text(kStore, "n"), "null"},
      {"delete", args_text(kStore, "k"), "true"},
      {"has", args_text(kStore, "k"), "false"},
      {"get", args_text(kStore, "k"), "null"},
      {"delete", args_text(kStore, "k"), "false"},
      // Keys of another store are its own.
      {"has", args_text("other.dat", "n"), "false"},
      {"set", set_args("other.dat", "n", "2"), "null"},
      {"get", args_text(kStore, "n"), "null"},
      {"has", args_text(kStore, "n"), "true"},
      {"get", args_text("other.dat", "n"), "2"},
  };
  // A failing call still gets its payload compared, and the message shows the payload so the cause
  // can be seen.
  for (const Step& step : steps) {
    const shell::InvokeAnswer answer = run(plugin, step.command, step.arguments);
    EXPECT_TRUE(answer.success) << step.command << " " << step.arguments << ": " << answer.payload;
    EXPECT_EQ(answer.payload, step.answer) << step.command << " " << step.arguments;
  }
  // Nothing reaches the disk before a save.
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // Only kStore is saved, and "k" was deleted before that, so the file holds just "n"; other.dat
  // was never saved, so it has no file.
  EXPECT_EQ(run(plugin, "save", path_args(kStore)).payload, "null");
  EXPECT_EQ(read_text(dir.path() / kStore), R"({"n":null})");
  EXPECT_FALSE(fs::exists(dir.path() / "other.dat"));
}

TEST(StorePlugin, ValuesComeBackExactlyFromMemoryAndThroughTheFile) {
  struct Case {
    std::string value;     // as the page sends it
    std::string expected;  // as it comes back; empty: the same text
  };
  const std::vector<Case> cases = {
      {"0", ""},
      {"18446744073709551615", ""},
      {"-9223372036854775808", ""},
      {"-1", ""},
      {"1.5", ""},
      {"0.1", ""},
      {"-0.0", ""},
      {"1.0", ""},  // stays a double
      {"1e+300", ""},
      {"5e-324", ""},
      {"0.30000000000000004", ""},
      {"2.5E3", "2500.0"},
      {"true", ""},
      {"false", ""},
      {"null", ""},
      {R"("")", ""},
      {R"("quote \" backslash \\ newline \n tab \t nul \u0000 bell \u0007")", ""},
      {R"("ünïcödé 日本語 😀")", ""},
      {R"("\u00fc\ud83d\ude00")", R"("ü😀")"},
      {"[]", ""},
      {"{}", ""},
      // Members keep the page's order, repeats included.
      {R"({"b":1,"a":[2,{"z":null,"y":"x"}],"b":3})", ""},
      {R"([[[[[[[[[[["deep"]]]]]]]]]]])", ""},
      {" [ 1 , 2 ]\n", "[1,2]"},
  };
  // Every case goes under its own key in one store, so a single save and a single read check all
  // of them at once.
  const twinsift::testing::ScratchDir dir("store");
  {
    // The writer lives in its own scope, so it is gone before the reader is built; the reader can
    // only get the values from the file.
    StorePlugin writer(dir.path().string());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // Keys come out as key00, key01 and so on; two digits are enough for the cases listed.
      const std::string key = fmt::format("key{:02}", i);
      const shell::InvokeAnswer set = run(writer, "set", set_args(kStore, key, cases[i].value));
      ASSERT_TRUE(set.success) << cases[i].value << ": " << set.payload;
      const std::string expected = cases[i].expected.empty() ? cases[i].value : cases[i].expected;
      EXPECT_EQ(run(writer, "get", args_text(kStore, key)).payload, expected) << "in memory";
    }
    ASSERT_TRUE(run(writer, "save", path_args(kStore)).success);
  }
  // A fresh plugin has nothing in memory, so its first get reads the saved file, and each value
  // must survive being written out and parsed back.
  StorePlugin reader(dir.path().string());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string expected = cases[i].expected.empty() ? cases[i].value : cases[i].expected;
    const shell::InvokeAnswer got =
        run(reader, "get", args_text(kStore, fmt::format("key{:02}", i)));
    EXPECT_TRUE(got.success);
    EXPECT_EQ(got.payload, expected) << "after a save and a new plugin's read";
  }
}

// The top-level keys are written sorted by their bytes. "B" (0x42) comes before "a" (0x61), then
// "b", and "ä" last because its UTF-8 form starts with 0xC3. The nested object keeps its y,x
// order, so only the top level is sorted. The deleted "c" does not appear.
TEST(StorePlugin, FileIsOneObjectWithTheKeysInByteOrder) {
  const twinsift::testing::ScratchDir dir("store");
  StorePlugin plugin(dir.path().string());
  for (const auto& [key, value] : {std::pair{"b", "[true]"},
                                   {"a", "1"},
                                   {"B", R"({"y":1,"x":2})"},
                                   {"c", "null"},
                                   {"ä", R"("é")"}}) {
    ASSERT_TRUE(run(plugin, "set", set_args(kStore, key, value)).success);
  }
  ASSERT_TRUE(run(plugin, "delete", args_text(kStore, "c")).success);
  ASSERT_TRUE(run(plugin, "save", path_args(kStore)).success);
  EXPECT_EQ(read_text(dir.path() / kStore), R"({"B":{"y":1,"x":2},"a":1,"b":[true],"ä":"é"})");
  // Only the file: no temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Two plugins share one folder, to show that each one reads the file only when it first uses the
// store, or on an explicit load.
TEST(StorePlugin, LoadReplacesTheKeysInMemoryWithTheFile) {
  const twinsift::testing::ScratchDir dir("store");
  StorePlugin first(dir.path().string());
  StorePlugin second(dir.path().string());
  ASSERT_TRUE(run(first, "set", set_args(kStore, "shared", "1")).success);
  ASSERT_TRUE(run(first, "save", path_args(kStore)).success);

  // The second plugin first touches the store here, so it reads the file that first has just
  // saved.
  EXPECT_EQ(run(second, "get", args_text(kStore, "shared")).payload, "1");
  ASSERT_TRUE(run(second, "set", set_args(kStore, "unsaved", "true")).success);
  ASSERT_TRUE(run(first, "set", set_args(kStore, "shared", "2")).success);
  ASSERT_TRUE(run(first, "save", path_args(kStore)).success);

  EXPECT_EQ(run(second, "get", args_text(kStore, "shared")).payload, "1") << "read once only";
  // A load throws away the second plugin's memory, including its unsaved key, and replaces it with
  // the file's current content.
  const shell::InvokeAnswer loaded = run(second, "load", path_args(kStore));
  EXPECT_TRUE(loaded.success);
  EXPECT_EQ(loaded.payload, "null");
  EXPECT_EQ(run(second, "get", args_text(kStore, "shared")).payload, "2");
  EXPECT_EQ(run(second, "has", args_text(kStore, "unsaved")).payload, "false");

  // Without a file, loading leaves no keys.
  fs::remove(dir.path() / kStore);
  EXPECT_TRUE(run(second, "load", path_args(kStore)).success);
  EXPECT_EQ(run(second, "has", args_text(kStore, "shared")).payload, "false");
}

TEST(StorePlugin, UnknownCommandsAndWrongArgumentsAreRefusedAndChangeNothing) {
  const twinsift::testing::ScratchDir dir("store");
  StorePlugin plugin(dir.path().string());
  struct Case {
    std::string_view command;
    std::string arguments;
    std::string message;
  };
  // The argument errors for get all begin with this prefix, naming the field that failed.
  const std::string get_path = "invalid args `path` for command `get`: ";
  const Case cases[] = {
      {"fetch", path_args(kStore), "command fetch not found"},
      {"Get", args_text(kStore, "k"), "command Get not found"},
      {"", "{}", "command  not found"},
      {"get", R"({"key":"k"})", get_path + "command get missing required key path"},
      {"get", "[]", get_path + "command get missing required key path"},
      {"get", R"({"path":1,"key":"k"})", get_path + "invalid type: integer `1`, expected a string"},
      {"get", R"({"path":"a","path":"b","key":"k"})", get_path + "duplicate field `path`"},
      {"get", path_args(kStore),
       "invalid args `key` for command `get`: command get missing required key key"},
      {"delete", R"({"path":"s","key":null})",
       "invalid args `key` for command `delete`: invalid type: null, expected a string"},
      {"set", args_text(kStore, "k"),
       "invalid args `value` for command `set`: command set missing required key value"},
      {"set", set_args(kStore, "k", R"(1,"value":2)"),
       "invalid args `value` for command `set`: duplicate field `value`"},
      {"save", R"({"Path":"s"})",
       "invalid args `path` for command `save`: command save missing required key path"},
      {"load", R"({"path":["s"]})",
       "invalid args `path` for command `load`: invalid type: sequence, expected a string"},
  };
  for (const Case& c : cases) {
    const shell::InvokeAnswer answer = run(plugin, c.command, c.arguments);
    EXPECT_FALSE(answer.success) << c.command << " " << c.arguments;
    EXPECT_EQ(answer.payload, c.message) << c.command << " " << c.arguments;
  }
  // Text that does not parse as JSON is reported against the first field, path.
  const shell::InvokeAnswer garbage = run(plugin, "set", "{not json");
  EXPECT_FALSE(garbage.success);
  EXPECT_THAT(garbage.payload, StartsWith("invalid args `path` for command `set`: "));

  // None of the refused calls stored anything, and none of them opened the stores named "s", "a"
  // or "b".
  EXPECT_EQ(run(plugin, "has", args_text(kStore, "k")).payload, "false");
  plugin.app_event(shell::AppEvent::kExit);
  // Only the store used by the last, good call was opened, so only it is written at exit.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(names, ::testing::ElementsAre(std::string(kStore)));
}

TEST(StorePlugin, WithoutADataFolderEveryCommandFailsSayingSo) {
  // With no data folder at all, every store command must fail instead of touching the disk.
  StorePlugin plugin(std::nullopt);
  for (const auto& [command, arguments] : {std::pair{"get", args_text(kStore, "k")},
                                           {"set", set_args(kStore, "k", "1")},
                                           {"save", path_args(kStore)},
                                           {"load", path_args(kStore)}}) {
    const shell::InvokeAnswer answer = run(plugin, command, arguments);
    EXPECT_FALSE(answer.success) << command;
    EXPECT_THAT(answer.payload, HasSubstr("no application data folder")) << command;
  }
  plugin.app_event(shell::AppEvent::kExit);  // nothing open, nothing to save
}

TEST(StorePlugin, CallsAreAnsweredInTheOrderSentWithTheValuesSetBefore) {
  const twinsift::testing::ScratchDir dir("store");
  StorePlugin plugin(dir.path().string());
  std::mutex mutex;
  std::vector<std::pair<int, shell::InvokeAnswer>> answers;
  constexpr int kRounds = 500;
  int sent = 0;
  // Each call takes its index from sent++ when it is sent. The mutex guards answers because the
  // callbacks may run away from the test thread.
  const auto send_ordered = [&](std::string_view command, std::string arguments) {
    plugin.handle_invoke({std::string(command), std::move(arguments),
                          [&, index = sent++](shell::InvokeAnswer answer) {
                            std::lock_guard lock(mutex);
                            answers.emplace_back(index, std::move(answer));
                          }});
  };
  // Nobody waits between the calls: they queue up behind the first ones.
  for (int round = 0; round < kRounds; ++round) {
    // Rounds 0, 3, 6 and so on use second.dat and the others use kStore, so calls to the two
    // stores are interleaved in one queue.
    const std::string_view store = round % 3 == 0 ? "second.dat" : kStore;
    send_ordered("set", set_args(store, "k", std::to_string(round)));
    send_ordered("get", args_text(store, "k"));
    // Every fiftieth round also saves, which puts a third call into that round.
    if (round % 50 == 0) send_ordered("save", path_args(store));
  }
  plugin.app_event(shell::AppEvent::kExit);  // returns once everything before it is done

  std::lock_guard lock(mutex);
  // Every call sent got exactly one answer.
  ASSERT_EQ(static_cast<int>(answers.size()), sent);
  int last_per_store[2] = {-1, -1};
  for (int i = 0; i < sent; ++i) {
    // The vector fills in callback order, so finding index i at position i proves the answers came
    // back in the order the calls were sent.
    ASSERT_EQ(answers[i].first, i) << "answered out of order";
  }
  // Replay: every get answers the value of the latest set of its store.
  int round = 0;
  // Walks the calls round by round: a set (answered null), then a get, plus a save when round % 50
  // == 0. For example, round 0 uses indices 0 to 2 and round 1 uses 3 and 4.
  for (int i = 0; i < sent; ++round) {
    const int store = round % 3 == 0 ? 1 : 0;
    EXPECT_EQ(answers[i].second.payload, "null");
    last_per_store[store] = round;
    EXPECT_EQ(answers[i + 1].second.payload, std::to_string(last_per_store[store]));
    i += round % 50 == 0 ? 3 : 2;
  }
  // The last explicit save is at round 450, so these contents come from the exit save. That is
  // round 499 for kStore and 498 for second.dat.
  EXPECT_EQ(read_text(dir.path() / kStore), fmt::format(R"({{"k":{}}})", last_per_store[0]));
  EXPECT_EQ(read_text(dir.path() / "second.dat"), fmt::format(R"({{"k":{}}})", last_per_store[1]));
}

TEST(StorePlugin, ExitSavesEveryOpenedStoreBeforeItReturns) {
  const twinsift::testing::ScratchDir dir("store");
  // The folder does not exist yet, to show it is created only when something is written.
  const fs::path folder = dir.path() / "not" / "yet" / "made";
  StorePlugin plugin(folder.string());
  // Not waited for: the exit must see them through first.
  auto set_a = send(plugin, "set", set_args("a.dat", "x", R"(["kept"])"));
  auto set_b = send(plugin, "set", set_args("b.dat", "y", "2"));
  auto read_c = send(plugin, "has", args_text("c.dat", "z"));
  plugin.app_event(shell::AppEvent::kReady);
  // The ready event writes nothing and creates no folder.
  EXPECT_FALSE(fs::exists(folder));
  plugin.app_event(shell::AppEvent::kExit);
  EXPECT_EQ(read_text(folder / "a.dat"), R"({"x":["kept"]})");
  EXPECT_EQ(read_text(folder / "b.dat"), R"({"y":2})");
  EXPECT_EQ(read_text(folder / "c.dat"), "{}");  // opened, so written, if empty
  EXPECT_TRUE(set_a.get().success);
  EXPECT_TRUE(set_b.get().success);
  EXPECT_EQ(read_c.get().payload, "false");
}

TEST(StorePlugin, DestroyingThePluginAnswersTheCallsStillQueued) {
  const twinsift::testing::ScratchDir dir("store");
  std::vector<std::future<shell::InvokeAnswer>> answers;
  {
    StorePlugin plugin(dir.path().string());
    for (int i = 0; i < 200; ++i) {
      answers.push_back(send(plugin, "set", set_args(kStore, "k", std::to_string(i))));
      answers.push_back(send(plugin, "save", path_args(kStore)));
    }
  }
  for (auto& answer : answers) {
    // Every future is ready as soon as the plugin is destroyed, so the destructor ran the queued
    // calls instead of dropping them.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_TRUE(answer.get().success);
  }
  // The final pair is set 199 then save, so the file ends holding 199.
  EXPECT_EQ(read_text(dir.path() / kStore), R"({"k":199})");
}

TEST(StorePlugin, ByDefaultStoresLiveInTheApplicationDataFolder) {
  const std::optional<std::string> folder = platform::application_data_directory();
  ASSERT_TRUE(folder.has_value());  // the test run sets XDG_DATA_HOME
  // A random name keeps runs that share one data folder from clashing; the file is removed at the
  // end.
  const std::string name = fmt::format("store-test-{}.dat", std::random_device{}());
  // Built with no folder argument, the plugin uses the application data directory.
  StorePlugin plugin;
  EXPECT_EQ(plugin.plugin_name(), "store");
  ASSERT_TRUE(run(plugin, "set", set_args(name, "k", "1")).success);
  ASSERT_TRUE(run(plugin, "save", path_args(name)).success);
  EXPECT_EQ(read_text(fs::path(*folder) / name), R"({"k":1})");
  fs::remove(fs::path(*folder) / name);
}

}  // namespace
}  // namespace twinsift::plugins::store
