// Deletion and restore killed at random moments (SIGKILL: no clean-up of any kind) never lose a
// byte: afterwards every path of every group holds its group's content, or is gone while its
// backup name holds that content; and no file anywhere holds other content. The next call of
// either command, whatever it is asked, settles what the killed run left: then every path holds
// its content and no backup name remains.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "base/logging.h"
#include "commands/backup_name.h"
#include "commands/dedupe.h"
#include "commands/file_tree.h"
#include "commands/restore_duplicates.h"
#include "json/json_read.h"
#include "json/json_value.h"
#include "json/json_write.h"
#include "platform/testing/child_process.h"

#include <spdlog/sinks/stdout_sinks.h>

namespace twinsift::commands {
namespace {

namespace fs = std::filesystem;
using twinsift::testing::read_file;

constexpr int kGroups = 200;
constexpr int kTrials = 50;
// On a loaded machine the kills land before or after the work more often; trials go on past
// kTrials until enough have met the command at work, up to this many.
constexpr int kMostTrials = 300;
constexpr const char* kChildVariable = "TWINSIFT_CRASH_CHILD";
constexpr const char* kJournalVariable = "TWINSIFT_CRASH_JOURNAL";

// 200 groups, each in a folder of its own: a kept copy and two copies of one content.
struct Tree {
  std::vector<DuplicateGroup> groups;
  std::vector<std::string> contents;  // per group
};

Tree make_tree(const twinsift::testing::ScratchDir& dir, std::mt19937& random) {
  Tree tree;
  for (int g = 0; g < kGroups; ++g) {
    const std::string folder = fmt::format("g{}", g);
    fs::create_directories(dir.path() / folder);
    std::string content(std::uniform_int_distribution<std::size_t>(1, 8192)(random), '\0');
    for (char& c : content) c = static_cast<char>(random());
    content += std::to_string(g);  // distinct per group
    for (const char* name : {"/kept.dat", "/copy1.dat", "/copy2.dat"}) {
      dir.write(folder + name, content);
    }
    tree.groups.push_back(twinsift::testing::group_for(
        dir, folder + "/kept.dat", {folder + "/copy1.dat", folder + "/copy2.dat"}, content));
    tree.contents.push_back(std::move(content));
  }
  return tree;
}

// Records of whole runs would flood the test's output.
void quiet_logging() {
  base::install_sinks({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, spdlog::level::warn);
}

std::vector<std::string> paths_of(const DuplicateGroup& group) {
  std::vector<std::string> paths = group.files;
  paths.push_back(group.path);
  return paths;
}

// The invariant: every path has its content, at its own name or at its backup name.
void expect_nothing_lost(const Tree& tree, const std::string& when) {
  for (std::size_t g = 0; g < tree.groups.size(); ++g) {
    const DuplicateGroup& group = tree.groups[g];
    for (const std::string& path : paths_of(group)) {
      if (fs::exists(path)) {
        ASSERT_EQ(read_file(path), tree.contents[g]) << path << " " << when;
      } else {
        ASSERT_EQ(read_file(backup_name(path)), tree.contents[g])
            << path << " is gone and its backup does not hold its data " << when;
      }
    }
    for (const auto& entry : fs::directory_iterator(fs::path(group.path).parent_path())) {
      ASSERT_EQ(read_file(entry.path()), tree.contents[g]) << entry.path() << " " << when;
    }
  }
}

// How many backup names the tree holds now.
int backups_left(const Tree& tree) {
  int backups = 0;
  for (const DuplicateGroup& group : tree.groups) {
    for (const auto& entry : fs::directory_iterator(fs::path(group.path).parent_path())) {
      if (entry.path().string().ends_with("..tmp-dedupe")) ++backups;
    }
  }
  return backups;
}

// After the settling: every path at its own name with its content, and no backup name left.
void expect_settled(const Tree& tree, const std::string& when) {
  for (std::size_t g = 0; g < tree.groups.size(); ++g) {
    for (const std::string& path : paths_of(tree.groups[g])) {
      ASSERT_EQ(read_file(path), tree.contents[g]) << path << " " << when;
    }
  }
  ASSERT_EQ(backups_left(tree), 0) << when;
}

// How many of the tree's copies share their kept copy's data now.
int linked_copies(const Tree& tree) {
  int linked = 0;
  for (const DuplicateGroup& group : tree.groups) {
    for (const std::string& copy : group.files) {
      std::error_code error;
      if (fs::equivalent(copy, group.path, error)) ++linked;
    }
  }
  return linked;
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Runs the child on `input`. With a delay, kills it that long after it started its command
// (when it has not ended by then), so that the kill meets the command at work whatever the
// start-up of the child costs; without, lets it finish and answers how long its command took.
std::chrono::microseconds run_child(const std::string& command, const fs::path& input,
                                    const fs::path& journal,
                                    std::optional<std::chrono::microseconds> delay) {
  const fs::path started = input.string() + ".started";
  const fs::path took = input.string() + ".took";
  Result<platform::testing::ChildProcess> child = platform::testing::ChildProcess::create(
      {"--gtest_filter=CrashSafetyChild.Run"},
      {std::string(kChildVariable) + "=" + command, "TWINSIFT_CRASH_INPUT=" + input.string(),
       std::string(kJournalVariable) + "=" + journal.string()});
  EXPECT_TRUE(child.ok());
  if (!child.ok()) return {};
  if (delay) {
    for (int wait = 0; wait < 100'000 && !fs::exists(started); ++wait) {
      // Ended before it began its command: nothing left to kill.
      if (const auto ended = child->poll(); ended.ok() && ended->has_value()) break;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    std::this_thread::sleep_for(*delay);
    (void)child->kill_hard();  // it may have ended by itself already
  }
  const Result<int> status = child->wait();
  EXPECT_TRUE(status.ok());
  if (delay) return {};
  EXPECT_EQ(status.ok() ? *status : -1, 0);
  return std::chrono::microseconds(std::stoll(read_file(took)));
}

// Trial 0 runs the command to its end to learn how long it works; every later trial kills it
// at a random moment within that time, at least kTrials of them and more where too few met
// the command at work. `input_for` makes the tree's records for the command.
void kill_at_random_moments(const std::string& command, unsigned seed,
                            const std::function<std::string(const Tree&)>& input_for) {
  quiet_logging();
  std::mt19937 random(seed);
  std::chrono::microseconds full{};
  int killed_midway = 0;
  int killed_with_backups = 0;
  for (int trial = 0; trial <= kMostTrials; ++trial) {
    if (trial > kTrials && killed_midway >= 5 && killed_with_backups >= 1) break;
    const twinsift::testing::ScratchDir dir("crash-" + command);
    const Tree tree = make_tree(dir, random);
    const fs::path input = dir.path() / "input.json";
    const fs::path journal = dir.path() / "journal";
    write_text(input, input_for(tree));
    if (trial == 0) {
      full = run_child(command, input, journal, std::nullopt);
      expect_nothing_lost(tree, "after a whole run");
      continue;
    }
    const auto delay = std::chrono::microseconds(
        std::uniform_int_distribution<std::int64_t>(0, full.count())(random));
    run_child(command, input, journal, delay);
    const std::string when = "after a kill at " + std::to_string(delay.count()) + " us";
    expect_nothing_lost(tree, when);
    if (::testing::Test::HasFatalFailure()) return;
    const int linked = linked_copies(tree);
    if (linked > 0 && linked < 2 * kGroups) ++killed_midway;
    if (backups_left(tree) > 0) ++killed_with_backups;
    // The next call, with nothing to do of its own, settles what the killed one left.
    if (trial % 2 == 0) {
      (void)dedupe({}, platform::native_file_operations(), journal.string());
    } else {
      (void)restore_duplicates({}, RecordedPaths{}, platform::native_file_operations(),
                               journal.string());
    }
    expect_settled(tree, "settled " + when);
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The kills must have met the command at work, not only before or after it, and some must
  // have left backups for the settling to bring back.
  EXPECT_GE(killed_midway, 5);
  EXPECT_GE(killed_with_backups, 1);
}

TEST(CrashSafety, DeletionKilledAtRandomMomentsLosesNothing) {
  if (std::getenv(kChildVariable) != nullptr) GTEST_SKIP() << "parent role only";
  kill_at_random_moments("dedupe", 1214,
                         [](const Tree& tree) { return json::json_text(tree.groups); });
}

TEST(CrashSafety, RestoreKilledAtRandomMomentsLosesNothing) {
  if (std::getenv(kChildVariable) != nullptr) GTEST_SKIP() << "parent role only";
  kill_at_random_moments("restore", 1215, [](const Tree& tree) {
    const DedupeResult run = dedupe(tree.groups);
    EXPECT_GT(run.space_saved, 0u);
    return json::json_text(run.groups);
  });
}

// The child: runs one command over the records in TWINSIFT_CRASH_INPUT, until it is killed.
TEST(CrashSafetyChild, Run) {
  const char* command = std::getenv(kChildVariable);
  if (command == nullptr) GTEST_SKIP() << "runs only as the child of the tests above";
  const std::string input_path = std::getenv("TWINSIFT_CRASH_INPUT");
  const std::string journal = std::getenv(kJournalVariable);
  const Result<json::JsonValue> input = json::parse_json(read_file(input_path));
  ASSERT_TRUE(input.ok());
  quiet_logging();
  write_text(input_path + ".started", "");
  const auto start = std::chrono::steady_clock::now();
  if (std::string_view(command) == "dedupe") {
    const Result<std::vector<DuplicateGroup>> groups =
        json::read_json<std::vector<DuplicateGroup>>(*input);
    ASSERT_TRUE(groups.ok());
    dedupe(*groups, platform::native_file_operations(), journal);
  } else {
    const Result<std::vector<DedupeFileGroup>> groups =
        json::read_json<std::vector<DedupeFileGroup>>(*input);
    ASSERT_TRUE(groups.ok());
    restore_duplicates(*groups, recorded_paths_of(*groups), platform::native_file_operations(),
                       journal);
  }
  write_text(input_path + ".took",
             std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count()));
}

}  // namespace
}  // namespace twinsift::commands
