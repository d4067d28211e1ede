// What a deletion or a restore killed at a chosen moment leaves, and what settling makes of it:
// every file at its path with its content, no backup name left, and every copy the deletion
// linked in the run handed to the history exactly once. The kill is real (SIGKILL in a child
// process, right after the chosen file operation), the settling the one the program runs at
// start.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "commands/backup_journal.h"
#include "commands/backup_name.h"
#include "commands/dedupe.h"
#include "commands/file_tree.h"
#include "commands/linked_paths_record.h"
#include "commands/modified_time.h"
#include "commands/pending_runs.h"
#include "commands/restore_duplicates.h"
#include "json/json_read.h"
#include "json/json_value.h"
#include "json/json_write.h"
#include "platform/testing/child_process.h"
#include "platform/testing/faulty_file_operations.h"

namespace twinsift::commands {
namespace {

namespace fs = std::filesystem;
using platform::testing::FaultyFileOperations;
using platform::testing::FileOperation;
using twinsift::testing::read_file;
using twinsift::testing::ScratchDir;

constexpr const char* kChildVariable = "TWINSIFT_RECOVERY_CHILD";

ScratchDir scratch(std::string_view purpose) {
  return ScratchDir(purpose, fs::canonical(fs::temp_directory_path()));
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct Kill {
  FileOperation after = FileOperation::kRenameNoReplace;
  std::string path;  // the first path of the call; empty: run to the end
};

// Runs `command` ("dedupe" or "restore") over the records `input` in a child that is killed
// right after the `kill` call, or runs to its end and writes its answer to `output`.
void run_child(const std::string& command, const std::string& input, const std::string& journal,
               const Kill& kill, const std::string& output = "") {
  const std::string input_file = journal + ".input.json";
  write_text(input_file, input);
  const Result<int> status = platform::testing::run_this_program(
      {"--gtest_filter=JournalRecoveryChild.Run"},
      {std::string(kChildVariable) + "=" + command, "TWINSIFT_RECOVERY_INPUT=" + input_file,
       "TWINSIFT_RECOVERY_JOURNAL=" + journal,
       "TWINSIFT_RECOVERY_KILL_OPERATION=" + std::to_string(static_cast<int>(kill.after)),
       "TWINSIFT_RECOVERY_KILL_PATH=" + kill.path, "TWINSIFT_RECOVERY_OUTPUT=" + output});
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(*status, kill.path.empty() ? 0 : 128 + SIGKILL);
}

std::vector<std::string> backups_in(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().string().ends_with("..tmp-dedupe")) found.push_back(entry.path().string());
  }
  return found;
}

std::vector<std::string> journals_in(const std::string& folder) {
  std::vector<std::string> found;
  if (!fs::exists(folder)) return found;
  for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
  return found;
}

// ---- Two copies whose backup names would meet ----

struct NamesCase {
  const char* label;
  const char* first;
  const char* second;
};

// A kept copy in A and two copies in B whose names share the part before the extension.
class SharedStem : public ::testing::TestWithParam<NamesCase> {
 protected:
  static constexpr std::string_view kContent = "the same bytes in every copy";

  void lay_out(const ScratchDir& dir) {
    fs::create_directories(dir.path() / "A");
    fs::create_directories(dir.path() / "B");
    dir.write("A/kept.jpg", std::string(kContent));
    first_ = dir.write(std::string("B/") + GetParam().first, std::string(kContent));
    second_ = dir.write(std::string("B/") + GetParam().second, std::string(kContent));
    group_ = twinsift::testing::group_for(
        dir, "A/kept.jpg",
        {std::string("B/") + GetParam().first, std::string("B/") + GetParam().second},
        std::string(kContent));
  }

  std::string first_;
  std::string second_;
  DuplicateGroup group_;
};

// Killed while the second copy waits under its backup name: settling must give it back, not
// take the first copy's entry for it and remove it.
TEST_P(SharedStem, DeletionKilledWhileTheSecondWaitsLosesNothing) {
  if (std::getenv(kChildVariable) != nullptr) GTEST_SKIP() << "parent role only";
  const ScratchDir dir = scratch("shared-stem-dedupe");
  lay_out(dir);
  const std::string content(kContent);
  const std::string& first = first_;
  const std::string& second = second_;
  const DuplicateGroup& group = group_;
  const std::string journal = dir.at("journal");

  run_child("dedupe", json::json_text(std::vector<DuplicateGroup>{group}), journal,
            Kill{FileOperation::kRenameNoReplace, second});
  ASSERT_FALSE(fs::exists(second)) << "the kill must meet the second copy under its backup";

  const std::vector<LeftRun> runs = settle_at_start(journal, platform::native_file_operations());
  EXPECT_EQ(read_file(first), content);
  EXPECT_EQ(read_file(second), content);
  EXPECT_TRUE(backups_in(dir.path() / "B").empty());
  // The first copy was linked before the kill: the run tells the history so.
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].run.groups.size(), 1u);
  ASSERT_EQ(runs[0].run.groups[0].linked.size(), 1u);
  EXPECT_EQ(runs[0].run.groups[0].linked[0].path, first);
  EXPECT_TRUE(twinsift::testing::same_file(first, dir.at("A/kept.jpg")));
}

TEST_P(SharedStem, RestoreKilledWhileTheSecondWaitsLosesNothing) {
  if (std::getenv(kChildVariable) != nullptr) GTEST_SKIP() << "parent role only";
  const ScratchDir dir = scratch("shared-stem-restore");
  lay_out(dir);
  const std::string content(kContent);
  const std::string& first = first_;
  const std::string& second = second_;
  const DedupeResult deleted =
      dedupe({group_}, platform::native_file_operations(), dir.at("own-journal"));
  ASSERT_EQ(deleted.groups[0].linked.size(), 2u);
  run_recorded(deleted.run_id);
  const std::string journal = dir.at("journal");

  run_child("restore", json::json_text(deleted.groups), journal,
            Kill{FileOperation::kRenameNoReplace, second});
  ASSERT_FALSE(fs::exists(second)) << "the kill must meet the second path under its backup";

  EXPECT_TRUE(settle_at_start(journal, platform::native_file_operations()).empty());
  EXPECT_EQ(read_file(first), content);
  EXPECT_EQ(read_file(second), content);
  EXPECT_TRUE(backups_in(dir.path() / "B").empty());
  EXPECT_TRUE(journals_in(journal).empty());
}

INSTANTIATE_TEST_SUITE_P(Names, SharedStem,
                         ::testing::Values(NamesCase{"OtherExtension", "photo.jpg", "photo.jpeg"},
                                           NamesCase{"NoExtension", "photo", "photo.JPG"}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- The deletion's run reaches the history ----

struct Tree {
  std::vector<DuplicateGroup> groups;
};

// Four groups in folders of their own: a kept copy and two copies each.
Tree make_tree(const ScratchDir& dir) {
  Tree tree;
  for (int g = 0; g < 4; ++g) {
    const std::string folder = "g" + std::to_string(g);
    fs::create_directories(dir.path() / folder);
    const std::string content = "content of group " + std::to_string(g);
    for (const char* name : {"/kept.dat", "/copy1.dat", "/copy2.dat"}) {
      dir.write(folder + name, content);
    }
    tree.groups.push_back(twinsift::testing::group_for(
        dir, folder + "/kept.dat", {folder + "/copy1.dat", folder + "/copy2.dat"}, content));
  }
  return tree;
}

// Each copy that is a link of its kept copy on disk, as "kept|copy".
std::multiset<std::string> linked_on_disk(const Tree& tree) {
  std::multiset<std::string> linked;
  for (const DuplicateGroup& group : tree.groups) {
    for (const std::string& copy : group.files) {
      if (twinsift::testing::same_file(copy, group.path)) linked.insert(group.path + "|" + copy);
    }
  }
  return linked;
}

std::multiset<std::string> linked_in(const std::vector<LeftRun>& runs) {
  std::multiset<std::string> linked;
  for (const LeftRun& run : runs) {
    for (const DedupeFileGroup& group : run.run.groups) {
      for (const DeleteResult& copy : group.linked) linked.insert(copy.original + "|" + copy.path);
    }
  }
  return linked;
}

// Sets each copy's modification time to one of its own, years apart and odd to the nanosecond.
std::map<std::string, std::int64_t> give_copies_times_of_their_own(const Tree& tree) {
  std::map<std::string, std::int64_t> own_times;
  std::int64_t time = 1'767'225'600'000'000'001;
  for (const DuplicateGroup& group : tree.groups) {
    for (const std::string& copy : group.files) {
      fs::last_write_time(
          copy, std::chrono::file_clock::from_sys(std::chrono::sys_time<std::chrono::nanoseconds>(
                    std::chrono::nanoseconds(time))));
      own_times[copy] = time;
      time += 86'400'000'000'007;
    }
  }
  return own_times;
}

TEST(LeftRuns, KilledDeletionGivesEveryLinkedCopyOnceAndOnlyOnce) {
  if (std::getenv(kChildVariable) != nullptr) GTEST_SKIP() << "parent role only";
  // Killed after a link is made and before its backup goes; after a whole copy; between groups.
  for (const auto& [operation, group, copy] :
       std::vector<std::tuple<FileOperation, int, int>>{{FileOperation::kHardLink, 2, 0},
                                                        {FileOperation::kRemove, 1, 0},
                                                        {FileOperation::kRenameNoReplace, 3, 0}}) {
    SCOPED_TRACE(std::string(operation_name(operation)) + " of group " + std::to_string(group));
    const ScratchDir dir = scratch("left-runs");
    const Tree tree = make_tree(dir);
    const std::map<std::string, std::int64_t> own_times = give_copies_times_of_their_own(tree);
    const std::string journal = dir.at("journal");
    // A link call's first path is the kept copy (its first link is the group's first copy's).
    const std::string& target = tree.groups[group].files[copy];
    const std::string first_path = operation == FileOperation::kRemove     ? backup_name(target)
                                   : operation == FileOperation::kHardLink ? tree.groups[group].path
                                                                           : target;
    run_child("dedupe", json::json_text(tree.groups), journal, Kill{operation, first_path});

    const std::vector<LeftRun> runs = settle_at_start(journal, platform::native_file_operations());
    EXPECT_TRUE(backups_in(dir.path()).empty());
    // Groups run side by side, so a kill in the last group may come before any other group got
    // its links (a slow machine, a sanitizer build): such a run linked nothing and has nothing
    // to record, and its journal goes.
    if (operation == FileOperation::kRenameNoReplace && linked_on_disk(tree).empty()) {
      EXPECT_TRUE(runs.empty());
      EXPECT_TRUE(journals_in(journal).empty());
      continue;
    }
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].run.run_id.size(), 32u);
    EXPECT_FALSE(linked_on_disk(tree).empty());
    EXPECT_EQ(linked_in(runs), linked_on_disk(tree));
    // The killed run never wrote its paths to the record a restore trusts: the start does, before
    // the run can reach the history.
    const Result<RecordedPaths> trusted =
        linked_paths_of_runs(linked_paths_record_beside(journal), {runs[0].run.run_id});
    ASSERT_TRUE(trusted.ok()) << trusted.error().message;
    for (const DedupeFileGroup& recorded : runs[0].run.groups) {
      EXPECT_TRUE(trusted->contains(recorded.original)) << recorded.original;
      for (const DeleteResult& copy : recorded.linked) {
        EXPECT_TRUE(trusted->contains(copy.path)) << copy.path;
      }
    }
    std::uint64_t saved = 0;
    for (const DedupeFileGroup& recorded : runs[0].run.groups) saved += recorded.space_saved;
    EXPECT_EQ(runs[0].run.space_saved, saved);
    // Rebuilt from the disk or taken from a done line, each record gives its path's own time.
    for (const DedupeFileGroup& recorded : runs[0].run.groups) {
      for (const DeleteResult& copy : recorded.linked) {
        ASSERT_TRUE(copy.modified.has_value()) << copy.path;
        EXPECT_EQ(modified_ns_of(*copy.modified), own_times.at(copy.path)) << copy.path;
      }
    }

    // Once recorded, nothing more to give, and the journal goes.
    ASSERT_TRUE(
        mark_recorded(runs[0].journal, runs[0].groups, platform::native_file_operations()).ok());
    EXPECT_TRUE(settle_at_start(journal, platform::native_file_operations()).empty());
    EXPECT_TRUE(journals_in(journal).empty());
  }
}

TEST(LeftRuns, FinishedDeletionNeverAcknowledgedGivesItsRunFromItsDoneLines) {
  if (std::getenv(kChildVariable) != nullptr) GTEST_SKIP() << "parent role only";
  const ScratchDir dir = scratch("left-runs-finished");
  const Tree tree = make_tree(dir);
  // Each copy's own time, which the restore of the run gives back: it must reach the history.
  const std::map<std::string, std::int64_t> own_times = give_copies_times_of_their_own(tree);
  const std::string journal = dir.at("journal");
  const std::string output = dir.at("answer.json");
  run_child("dedupe", json::json_text(tree.groups), journal, Kill{}, output);
  const nlohmann::json answer = nlohmann::json::parse(read_file(output));
  const Result<json::JsonValue> groups = json::parse_json(answer["groups"].dump());
  ASSERT_TRUE(groups.ok());
  const Result<std::vector<DedupeFileGroup>> answered =
      json::read_json<std::vector<DedupeFileGroup>>(*groups);
  ASSERT_TRUE(answered.ok()) << answered.error().message;
  std::map<std::string, std::int64_t> answered_times;
  for (const DedupeFileGroup& group : *answered) {
    for (const DeleteResult& copy : group.linked) {
      ASSERT_TRUE(copy.modified.has_value()) << copy.path;
      answered_times[copy.path] = modified_ns_of(*copy.modified).value_or(0);
    }
  }
  EXPECT_EQ(answered_times, own_times);

  const std::vector<LeftRun> runs = settle_at_start(journal, platform::native_file_operations());
  ASSERT_EQ(runs.size(), 1u);
  // The records the command answered, dates and all.
  EXPECT_EQ(runs[0].run.groups, *answered);
  EXPECT_EQ(runs[0].run.run_id, answer["run_id"].get<std::string>());
  EXPECT_EQ(runs[0].groups, (std::vector<std::uint64_t>{0, 1, 2, 3}));

  // Part of it recorded: the rest is given again; all of it: the journal goes.
  ASSERT_TRUE(mark_recorded(runs[0].journal, {0, 2}, platform::native_file_operations()).ok());
  const std::vector<LeftRun> rest = settle_at_start(journal, platform::native_file_operations());
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].groups, (std::vector<std::uint64_t>{1, 3}));
  ASSERT_TRUE(
      mark_recorded(rest[0].journal, rest[0].groups, platform::native_file_operations()).ok());
  EXPECT_TRUE(journals_in(journal).empty());
}

TEST(PendingRuns, DeletionKeepsItsJournalUntilItsRunIsRecorded) {
  const ScratchDir dir = scratch("pending-runs");
  const Tree tree = make_tree(dir);
  const std::string journal = dir.at("journal");

  const DedupeResult nothing = dedupe({}, platform::native_file_operations(), journal);
  EXPECT_EQ(nothing.run_id, "");
  const DedupeResult run = dedupe(tree.groups, platform::native_file_operations(), journal);
  ASSERT_EQ(run.run_id.size(), 32u);
  EXPECT_TRUE(runs_awaiting_record());
  ASSERT_EQ(journals_in(journal).size(), 1u);
  // Alive and locked: a settling leaves it alone.
  EXPECT_TRUE(settle_at_start(journal, platform::native_file_operations()).empty());
  EXPECT_EQ(journals_in(journal).size(), 1u);

  run_recorded("00000000000000000000000000000000");  // unknown: nothing happens
  EXPECT_EQ(journals_in(journal).size(), 1u);
  run_recorded(run.run_id);
  EXPECT_TRUE(journals_in(journal).empty());

  // A run that links nothing keeps nothing.
  const DedupeResult again = dedupe(tree.groups, platform::native_file_operations(), journal);
  EXPECT_EQ(again.run_id, "");
  EXPECT_TRUE(journals_in(journal).empty());
}

// The child: runs one command over the records in TWINSIFT_RECOVERY_INPUT, killing itself right
// after the chosen call.
TEST(JournalRecoveryChild, Run) {
  const char* command = std::getenv(kChildVariable);
  if (command == nullptr) GTEST_SKIP() << "runs only as the child of the tests above";
  const Result<json::JsonValue> input =
      json::parse_json(read_file(std::getenv("TWINSIFT_RECOVERY_INPUT")));
  ASSERT_TRUE(input.ok());
  const std::string journal = std::getenv("TWINSIFT_RECOVERY_JOURNAL");
  const std::string kill_path = std::getenv("TWINSIFT_RECOVERY_KILL_PATH");
  const std::string output = std::getenv("TWINSIFT_RECOVERY_OUTPUT");
  FaultyFileOperations files(platform::native_file_operations());
  if (!kill_path.empty()) {
    const auto operation =
        static_cast<FileOperation>(std::atoi(std::getenv("TWINSIFT_RECOVERY_KILL_OPERATION")));
    files.after({operation, kill_path}, [] { std::raise(SIGKILL); });
  }
  if (std::string_view(command) == "dedupe") {
    const Result<std::vector<DuplicateGroup>> groups =
        json::read_json<std::vector<DuplicateGroup>>(*input);
    ASSERT_TRUE(groups.ok());
    const DedupeResult result = dedupe(*groups, files, journal);
    if (!output.empty()) write_text(output, json::json_text(result));
  } else {
    const Result<std::vector<DedupeFileGroup>> groups =
        json::read_json<std::vector<DedupeFileGroup>>(*input);
    ASSERT_TRUE(groups.ok());
    restore_duplicates(*groups, recorded_paths_of(*groups), files, journal);
  }
}

}  // namespace
}  // namespace twinsift::commands
