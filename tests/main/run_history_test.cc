/*
 * Checks how a run is merged into the page store's "dedupe_results" history. A history value that
 * is not a list is moved aside under a key named from the time passed in, and a warning is logged.
 * A run already present gains only its missing groups, and foreign entries stay where they are.
 * The helpers turn store file text into StoreKeys and back through the store's own text functions,
 * so before and after compare in one form. record_run is checked through a real StorePlugin file.
 * history_run_ids_in and history_run_ids are checked to collect only the string ids of list
 * entries.
 */
#include "main/run_history.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <variant>

#include "base/logging.h"
#include "captured_log.h"
#include "commands/modified_time.h"
#include "json/json_read.h"
#include "json/json_value.h"
#include "json/json_value_text.h"
#include "json/json_write.h"
#include "plugins/store/store_plugin.h"
#include "scratch_dir.h"

namespace twinsift::main {
namespace {

namespace fs = std::filesystem;
using plugins::store::StoreKeys;
using ::testing::HasSubstr;

using twinsift::testing::CapturedLog;

// Each group has one copy named original + ".copy", with the given size as both the copy's size
// and the group's space_saved.
commands::DedupeFileGroup group(std::string original, std::string hash, std::uint64_t space) {
  commands::DedupeFileGroup made;
  made.extension = "jpg";
  made.original = original;
  made.linked.push_back(commands::DeleteResult{original, original + ".copy",
                                               platform::LocalDateTime{2026, 12, 15, 8, 0, 0, 0, 0},
                                               "jpg", space, std::nullopt});
  made.space_saved = space;
  made.hash = std::move(hash);
  return made;
}

// With the copy's own modification time, which a restore of the run gives back.
const commands::DedupeFileGroup kFirst = [] {
  // kFirst's copy gets a modification time with a nanosecond part, so the round trip through the
  // stored JSON can be seen to keep it.
  commands::DedupeFileGroup made = group("/d/a.jpg", std::string(32, 'a'), 100);
  made.linked[0].modified = platform::LocalDateTime{2026, 7, 1, 9, 15, 0, 123'456'789, 0};
  return made;
}();
const commands::DedupeFileGroup kSecond = group("/d/b.jpg", std::string(32, 'b'), 200);
// Same kept copy as the first, another content: another group.
const commands::DedupeFileGroup kThird = group("/d/a.jpg", std::string(32, 'c'), 400);

commands::DedupeRun the_run() {
  // The run's space, 700, is the sum 100 + 200 + 400 of its three groups.
  return {700, {kFirst, kSecond, kThird}, "run-1", "2026-12-15T08:00:00.000Z"};
}

// The keys of a store file's text.
StoreKeys keys_of(const std::string& text) {
  const Result<json::JsonValue> parsed = json::parse_json(text);
  EXPECT_TRUE(parsed.ok()) << text;
  StoreKeys keys;
  if (!parsed) return keys;
  // The text must be a JSON object. std::get throws for any other top-level value.
  for (const json::JsonMember& member : std::get<json::JsonObject>(parsed->data)) {
    keys.insert_or_assign(member.first, member.second);
  }
  return keys;
}

std::string text_of(const StoreKeys& keys) {
  // Both sides of a comparison are written by the store's own text functions, so layout
  // differences in the case strings do not matter.
  return plugins::store::store_file_text(plugins::store::store_texts(keys));
}

TEST(RunHistory, AddsTheRunWhateverTheHistoryHolds) {
  const std::string g1 = json::json_text(kFirst);
  const std::string g2 = json::json_text(kSecond);
  const std::string g3 = json::json_text(kThird);
  const std::string run = json::json_text(the_run());
  // `other` is a different run, run-0, that holds kFirst's group. It must come through every merge
  // unchanged.
  const std::string other =
      fmt::format(R"({{"date":"x","groups":[{}],"run_id":"run-0","space_saved":100}})", g1);
  // The aside key is "dedupe_results.mistyped-" followed by `now` in compact UTC form.
  const std::string aside = "dedupe_results.mistyped-20261215T080000Z";
  struct Case {
    std::string_view what;
    std::string before;  // the store's keys
    std::string after;
    bool warned = false;
  };
  // Each case gives the keys before the merge and the expected keys after it. Null, a number and
  // an object are moved aside with a warning. When the aside name is taken, "-1" is appended. A
  // run present in part keeps its groups and gains the missing ones in run order, with space_saved
  // set to the run's 700. An entry whose groups are not a list is left alone, and the run is
  // appended after it.
  const Case cases[] = {
      {"no history yet", R"({"show_intro":false})",
       fmt::format(R"({{"dedupe_results":[{}],"show_intro":false}})", run)},
      {"null", R"({"dedupe_results":null,"z":1})",
       fmt::format(R"({{"dedupe_results":[{}],"{}":null,"z":1}})", run, aside), true},
      {"an object, the aside key taken",
       fmt::format(R"({{"dedupe_results":{{"a":[1]}},"{}":"taken"}})", aside),
       fmt::format(R"({{"dedupe_results":[{}],"{}":"taken","{}-1":{{"a":[1]}}}})", run, aside,
                   aside),
       true},
      {"a number", R"({"dedupe_results":5})",
       fmt::format(R"({{"dedupe_results":[{}],"{}":5}})", run, aside), true},
      {"an empty list", R"({"dedupe_results":[]})",
       fmt::format(R"({{"dedupe_results":[{}]}})", run)},
      {"other runs and foreign elements",
       fmt::format(R"({{"dedupe_results":[{},3,"x",{{"run_id":7}}]}})", other),
       fmt::format(R"({{"dedupe_results":[{},3,"x",{{"run_id":7}},{}]}})", other, run)},
      {"the run already there", fmt::format(R"({{"dedupe_results":[{}]}})", run),
       fmt::format(R"({{"dedupe_results":[{}]}})", run)},
      {"the run there in part, after another",
       fmt::format(
           R"({{"dedupe_results":[{},{{"date":"d","groups":[{}],"run_id":"run-1","space_saved":200}}]}})",
           other, g2),
       fmt::format(
           R"({{"dedupe_results":[{},{{"date":"d","groups":[{},{},{}],"run_id":"run-1","space_saved":700}}]}})",
           other, g2, g1, g3)},
      {"the run there without groups or space",
       R"({"dedupe_results":[{"run_id":"run-1","date":"d"}]})",
       fmt::format(
           R"({{"dedupe_results":[{{"run_id":"run-1","date":"d","groups":[{},{},{}],"space_saved":700}}]}})",
           g1, g2, g3)},
      {"the run there with groups that are no list",
       R"({"dedupe_results":[{"groups":"broken","run_id":"run-1"}]})",
       fmt::format(R"({{"dedupe_results":[{{"groups":"broken","run_id":"run-1"}},{}]}})", run)},
  };
  // A fixed `now` makes the aside key's name predictable for the checks below.
  const auto now = std::chrono::sys_days(std::chrono::year(2026) / 12 / 15) + std::chrono::hours(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreKeys keys = keys_of(c.before);
    CapturedLog log;
    // The history is changed in place inside `keys`.
    const Result<void> added = add_run_to_history(keys, the_run(), now);
    ASSERT_TRUE(added.ok()) << added.error().message;
    EXPECT_EQ(text_of(keys), text_of(keys_of(c.after)));
    // A warning is recognised by the logger name and level in the captured line. Only cases marked
    // `warned` may produce one.
    EXPECT_EQ(log.text().find("app::main::run_history|warning|") != std::string::npos, c.warned)
        << log.text();
    if (c.warned) {
      EXPECT_THAT(log.text(), HasSubstr("dedupe_results.mistyped-20261215T080000Z"));
    }

    // Once more: nothing changes.
    const std::string once = text_of(keys);
    // Merging the same run again must leave the text as it was, including after a move aside.
    ASSERT_TRUE(add_run_to_history(keys, the_run(), now).ok());
    EXPECT_EQ(text_of(keys), once);
  }
}

// Through the store plugin: the run reaches the file, next to the keys the page set before.
TEST(RunHistory, RecordingARunSavesItInThePagesStore) {
  const twinsift::testing::ScratchDir dir("run-history");
  // The page left an object under the history key, so recording must move it aside and keep
  // show_intro.
  dir.write(std::string(kPageStore), R"({"dedupe_results":{"not":"a list"},"show_intro":false})");
  plugins::store::StorePlugin store(dir.path().string());
  const Result<void> recorded = record_run(store, the_run());
  ASSERT_TRUE(recorded.ok()) << recorded.error().message;

  std::ifstream in(dir.path() / kPageStore, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  const StoreKeys saved = keys_of(content.str());
  // There are three keys: the new history, the moved-aside object and show_intro.
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(json::json_value_text(saved.at("dedupe_results")),
            fmt::format("[{}]", json::json_text(the_run())));
  // What the page will send back to restore reads as the run, copies' own times and all.
  const Result<std::vector<commands::DedupeRun>> stored =
      json::read_json<std::vector<commands::DedupeRun>>(saved.at("dedupe_results"));
  ASSERT_TRUE(stored.ok()) << stored.error().message;
  ASSERT_EQ(stored->size(), 1u);
  const std::optional<platform::LocalDateTime>& modified =
      stored->front().groups[0].linked[0].modified;
  ASSERT_TRUE(modified.has_value());
  // The nanoseconds 123456789 stored with kFirst's copy survive as the last digits of the time
  // read back.
  EXPECT_EQ(commands::modified_ns_of(*modified), 1'782'897'300'123'456'789);
  EXPECT_EQ(json::json_value_text(saved.at("show_intro")), "false");
  // This takes the second key, which is expected to sort between "dedupe_results" and
  // "show_intro".
  const auto aside = std::next(saved.begin());
  EXPECT_TRUE(aside->first.starts_with("dedupe_results.mistyped-")) << aside->first;
  EXPECT_EQ(json::json_value_text(aside->second), R"({"not":"a list"})");
}

TEST(RunHistory, RunIdsAreThoseOfTheHistorysRuns) {
  // Runs without an id (stored by older versions), with an id of another type, and entries that
  // are no run at all give none: what is not of the record's form is passed over.
  const StoreKeys keys = keys_of(R"({"dedupe_results":[
      {"run_id":"r1","groups":[]},
      {"run_id":"r2"},
      {"groups":[{"original":"/home/me/old.txt"}]},
      {"run_id":7}, {"run_id":""}, {"run_id":["r3"]}, "r4", ["r5"]],
    "elsewhere":{"run_id":"r6"}})");

  // Only "r1" and "r2" count. The empty id, ids that are not strings, entries that are not
  // objects, and ids outside the history list are all skipped.
  EXPECT_EQ(history_run_ids_in(plugins::store::store_texts(keys)),
            (std::unordered_set<std::string>{"r1", "r2"}));
  // A history that is an object yields no ids, even when it has a run_id member.
  EXPECT_TRUE(history_run_ids_in(
                  plugins::store::store_texts(keys_of(R"({"dedupe_results":{"run_id":"r1"}})")))
                  .empty());
  EXPECT_TRUE(
      history_run_ids_in(plugins::store::store_texts(keys_of(R"({"show_intro":false})"))).empty());
}

TEST(RunHistory, RunIdsAreReadFromTheStoreWithoutSavingIt) {
  const twinsift::testing::ScratchDir dir("run-history");
  plugins::store::StorePlugin store(dir.path().string());
  ASSERT_TRUE(record_run(store, the_run()).ok());
  const fs::path file = dir.path() / kPageStore;
  ASSERT_TRUE(fs::exists(file));
  fs::remove(file);  // a save would bring it back

  // The file was removed after recording, yet the id comes back, so it is read from the plugin's
  // loaded keys.
  const Result<std::unordered_set<std::string>> ids = history_run_ids(store);

  ASSERT_TRUE(ids.ok()) << ids.error().message;
  EXPECT_EQ(*ids, std::unordered_set<std::string>{the_run().run_id});
  // The file must still be absent, which shows that reading the ids did not save the store.
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace twinsift::main
