// What a restore may make anew comes from the back end's record of linked paths, narrowed to the
// runs still in the page's history: a run the page made up, or a path it slipped into a real run,
// never gets a new file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/dedupe.h"
#include "commands/file_tree.h"
#include "commands/linked_paths_record.h"
#include "commands/pending_runs.h"
#include "commands/restore_duplicates.h"
#include "json/json_read.h"
#include "json/json_value.h"
#include "json/json_write.h"
#include "main/run_history.h"
#include "platform/file_operations.h"
#include "plugins/store/store_plugin.h"
#include "scratch_dir.h"

namespace twinsift::main {
namespace {

namespace fs = std::filesystem;
using twinsift::testing::ScratchDir;

// Each fixture file holds these same bytes, so the dedupe treats them as one content, and a
// restored copy can be checked against this text.
constexpr std::string_view kContent = "the same bytes in every copy";

class RestoreTrust : public ::testing::Test {
 protected:
  RestoreTrust() {
    fs::create_directories(dir_.path() / "data");
    fs::create_directories(dir_.path() / "files");
    dir_.write("files/kept.txt", std::string(kContent));
    dir_.write("files/a.txt", std::string(kContent));
    dir_.write("files/b.txt", std::string(kContent));
  }

  // A deletion through the command, stored in the history as the page stores it.
  commands::DedupeRun delete_and_store() {
    // This dedupes one group made of kept.txt and its two copies. The expectation below requires
    // both copies to be linked, so the record beside the journal names them.
    const commands::DedupeResult result =
        commands::dedupe({twinsift::testing::group_for(dir_, "files/kept.txt",
                                                       {"files/a.txt", "files/b.txt"}, kContent)},
                         platform::native_file_operations(), journal_);
    EXPECT_EQ(result.groups.at(0).linked.size(), 2u);
    // The run is built from the dedupe result as the page stores it. The last field is only a
    // label, and no test reads it.
    commands::DedupeRun run{result.space_saved, result.groups, result.run_id, "2026-12-15"};
    // Storing the run puts its id into the page's history. The recorded paths are narrowed to the
    // ids in that history.
    EXPECT_TRUE(record_run(store_, run).ok());
    commands::run_recorded(result.run_id);
    return run;
  }

  // The page's history replaced by `history` (JSON), as a page of its own could write it.
  void page_writes_history(const std::string& history) {
    // The text must parse as JSON. Otherwise the test stops here and the store is left unchanged.
    const Result<json::JsonValue> value = json::parse_json(history);
    ASSERT_TRUE(value.ok()) << history;
    ASSERT_TRUE(store_
                    .update(kPageStore,
                            [&value](plugins::store::StoreKeys& keys) {
                              // insert_or_assign replaces the whole history value, so every run
                              // the page held before is dropped. The lambda returns success, so
                              // the update is kept.
                              keys.insert_or_assign(std::string(kRunHistoryKey), *value);
                              return Result<void>();
                            })
                    .ok());
  }

  commands::RestoreResult restore(const std::vector<commands::DedupeFileGroup>& groups) {
    // If reading the record fails, the expectation fails, but the restore still runs with an empty
    // RecordedPaths.
    const Result<commands::RecordedPaths> recorded = recorded_paths(store_, record_);
    EXPECT_TRUE(recorded.ok()) << recorded.error().message;
    return commands::restore_duplicates(groups, recorded ? *recorded : commands::RecordedPaths{},
                                        platform::native_file_operations(), journal_);
  }

  // Members are built in declaration order. dir_ must come first because journal_, record_ and
  // store_ all take paths inside it.
  const ScratchDir dir_{"restore-trust"};
  const std::string journal_ = dir_.at("data/journal");
  const std::string record_ = commands::linked_paths_record_beside(journal_);
  plugins::store::StorePlugin store_{dir_.at("data")};
};

TEST_F(RestoreTrust, ARealDeletionsMissingPathIsMadeAnewUntilItsRunLeavesTheHistory) {
  const commands::DedupeRun run = delete_and_store();
  ASSERT_TRUE(fs::exists(record_)) << "the deletion must leave its record";
  const std::string a = dir_.at("files/a.txt");
  // Removing a.txt leaves a path that the restore would have to create anew, rather than relink.
  fs::remove(a);

  // Gone from the history first: the page can take paths away from what a restore may make.
  page_writes_history("[]");
  commands::RestoreResult refused = restore(run.groups);
  EXPECT_FALSE(fs::exists(a));
  ASSERT_FALSE(refused.errors.empty());
  EXPECT_EQ(refused.errors[0].reason, commands::reason_code(commands::RestoreReason::kNotRecorded));

  // Storing the run again puts its id back into the history. This is the only change between the
  // refused restore and the one that succeeds.
  ASSERT_TRUE(record_run(store_, run).ok());
  const commands::RestoreResult restored = restore(run.groups);
  for (const commands::FailedResult& failed : restored.errors) ADD_FAILURE() << failed.reason_msg;
  EXPECT_EQ(twinsift::testing::read_file(a), kContent);
  // a.txt comes back as a file of its own with the shared content, not as another link to
  // kept.txt.
  EXPECT_FALSE(twinsift::testing::same_file(a, dir_.at("files/kept.txt")));
}

TEST_F(RestoreTrust, PathsThePageMadeUpAreNeverMadeAnew) {
  const commands::DedupeRun real = delete_and_store();
  const std::string kept = dir_.at("files/kept.txt");
  const std::string made_up = dir_.at("files/made-up.txt");
  // group_text builds one group's JSON with kept.txt as original and `path` as its only copy. It
  // reuses the real run's hash, so it differs from the recorded group only in the path.
  const auto group_text = [&](const std::string& path) {
    return json::json_text(commands::DedupeFileGroup{
        "txt",
        kept,
        {commands::DeleteResult{kept, path, {}, "txt", kContent.size(), std::nullopt}},
        {},
        kContent.size(),
        kContent.size(),
        real.groups[0].hash});
  };
  struct Case {
    const char* what;
    std::string run;  // the page's record of it
  };
  // The third case reuses the real run's id. That run is in the history, but made-up.txt was never
  // in its record.
  const Case cases[] = {
      {"a run of an id the back end never gave", R"({"run_id":")" + std::string(32, 'f') +
                                                     R"(","date":"x","space_saved":1,"groups":[)" +
                                                     group_text(made_up) + "]}"},
      {"a run without an id, as older versions stored them",
       R"({"date":"x","space_saved":1,"groups":[)" + group_text(made_up) + "]}"},
      {"a path slipped into a real run", R"({"run_id":")" + real.run_id +
                                             R"(","date":"x","space_saved":1,"groups":[)" +
                                             group_text(made_up) + "]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The real run stays first in every history, so the record keeps its paths and only the
    // made-up path has to fail.
    page_writes_history("[" + json::json_text(real) + "," + c.run + "]");
    // What the page sends back to restore: the made-up group.
    const Result<json::JsonValue> groups = json::parse_json("[" + group_text(made_up) + "]");
    ASSERT_TRUE(groups.ok());
    const Result<std::vector<commands::DedupeFileGroup>> read =
        json::read_json<std::vector<commands::DedupeFileGroup>>(*groups);
    ASSERT_TRUE(read.ok()) << read.error().message;

    const commands::RestoreResult result = restore(*read);

    EXPECT_FALSE(fs::exists(made_up));
    // There is exactly one error, for made-up.txt alone. No other path is reported.
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].path, made_up);
    EXPECT_EQ(result.errors[0].reason,
              commands::reason_code(commands::RestoreReason::kNotRecorded));
  }
}

TEST_F(RestoreTrust, TheRecordKeepsOnlyTheRunsOfTheHistory) {
  const commands::DedupeRun kept_run = delete_and_store();
  // This id is written to the record but never stored in the history, so keeping the record to the
  // history must drop it.
  const std::string gone_id = std::string(32, 'e');
  ASSERT_TRUE(
      commands::record_linked_paths(
          record_, gone_id,
          {commands::DedupeFileGroup{
              "txt",
              "/home/me/gone-kept.txt",
              {commands::DeleteResult{
                  "/home/me/gone-kept.txt", "/home/me/gone.txt", {}, "txt", 1, std::nullopt}},
              {},
              1,
              1,
              std::string(32, '0')}})
          .ok());

  ASSERT_TRUE(keep_record_of_history(store_, record_).ok());

  // Both ids are asked for, so the lookup does not filter gone_id out by itself; its paths must be
  // missing from the record file.
  const Result<commands::RecordedPaths> all =
      commands::linked_paths_of_runs(record_, {kept_run.run_id, gone_id});
  ASSERT_TRUE(all.ok()) << all.error().message;
  EXPECT_FALSE(all->contains("/home/me/gone.txt"));
  EXPECT_FALSE(all->contains("/home/me/gone-kept.txt"));
  // The run still in the history keeps both its copy's path and its original's path in the record.
  EXPECT_TRUE(all->contains(dir_.at("files/a.txt")));
  EXPECT_TRUE(all->contains(dir_.at("files/kept.txt")));
}

}  // namespace
}  // namespace twinsift::main
