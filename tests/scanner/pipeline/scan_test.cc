#include "scanner/pipeline/scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"
#include "scanner/pipeline/recording_observer.h"
#include "scanner/pipeline/stage_tree.h"
#include "scratch_dir.h"

namespace twinsift::scanner {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A scan over `root` with every setting at its plain default; what it reports is kept.
class ScanTest : public ::testing::Test {
 protected:
  ScanSettings settings_for(const fs::path& root) {
    ScanSettings settings;
    settings.paths = {*path_from_str(root.string())};
    settings.no_ignore = true;
    return settings;
  }

  Result<std::vector<FileGroup>> scan(const ScanSettings& settings) {
    observer_ = std::make_unique<testing::RecordingObserver>();
    return run_scan(settings, *observer_);
  }

  std::vector<ScanPhase> phases_begun() const {
    std::vector<ScanPhase> phases;
    for (const auto& stage : observer_->stages()) phases.push_back(stage.phase);
    return phases;
  }

  // The files and bytes a stage reported.
  std::pair<std::uint64_t, std::uint64_t> found(ScanPhase phase) const {
    const std::optional<StageCounts> counts = observer_->stage(phase).counts;
    EXPECT_TRUE(counts.has_value()) << static_cast<int>(phase);
    if (!counts) return {};
    return {counts->files, counts->bytes};
  }

  std::unique_ptr<testing::RecordingObserver> observer_;
};

TEST_F(ScanTest, SetUpErrorsEndTheScanBeforeAnythingIsWalked) {
  const twinsift::testing::ScratchDir dir("scan");
  dir.write("a", "same");
  dir.write("b", "same");

  struct Case {
    const char* what;
    std::function<void(ScanSettings&)> change;
    std::string message_start;
  };
  const Case cases[] = {
      {"pattern", [](ScanSettings& s) { s.exclude_paths = {"("}; },
       "Invalid pattern: Failed to compile pattern '(': "},
      {"device",
       [](ScanSettings& s) {
         s.thread_pools = {{"dev:nowhere", 1, 1}};
       },
       "Unknown device: nowhere"},
      {"case",
       [](ScanSettings& s) {
         s.thread_pools = {{"SSD", 1, 1}};
       },
       "Unknown thread pool or device type: SSD"},
      {"short",
       [](ScanSettings& s) {
         s.thread_pools = {{"dev", 1, 1}};
       },
       "Unknown thread pool or device type: dev"},
  };
  for (const Case& c : cases) {
    ScanSettings settings = settings_for(dir.path());
    c.change(settings);
    const auto result = scan(settings);
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_THAT(result.error().message, StartsWith(c.message_start)) << c.what;
    // Only the set-up began, and it was ended.
    EXPECT_THAT(phases_begun(), ElementsAre(ScanPhase::kInitializing)) << c.what;
    EXPECT_TRUE(observer_->stage(ScanPhase::kInitializing).finished) << c.what;
  }

  // Known names pass, "dev:" with the name of a device of this scan included.
  ScanSettings fine = settings_for(dir.path());
  fine.thread_pools = {{"dev:default", 2, 2}, {"ssd", 2, 2}, {"removable", 1, 1}, {"main", 1, 1}};
  EXPECT_TRUE(scan(fine).ok());
}

TEST_F(ScanTest, ReportsEveryStageAndOrdersGroupsLargestFirst) {
  const twinsift::testing::ScratchDir dir("scan");
  testing::write_stage_tree(dir);

  const auto result = scan(settings_for(dir.path()));
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_EQ(result->size(), 2u);
  EXPECT_EQ((*result)[0].file_len, 20'000u);
  EXPECT_EQ((*result)[0].files.size(), 3u);
  EXPECT_EQ(path_to_string((*result)[0].files[0].path), dir.at("big1"));
  EXPECT_EQ((*result)[1].file_len, 3u);
  EXPECT_EQ(path_to_string((*result)[1].files[0].path), dir.at("small1"));  // fewer components

  // Every stage in its order, each ended, and nothing warned about.
  EXPECT_THAT(phases_begun(),
              ElementsAre(ScanPhase::kInitializing, ScanPhase::kScanFiles, ScanPhase::kGroupBySize,
                          ScanPhase::kGroupByPaths, ScanPhase::kGroupByPrefix,
                          ScanPhase::kGroupBySuffix, ScanPhase::kGroupByContents));
  for (const auto& stage : observer_->stages()) {
    EXPECT_TRUE(stage.finished) << static_cast<int>(stage.phase);
    EXPECT_THAT(stage.warnings, ::testing::IsEmpty()) << static_cast<int>(stage.phase);
  }

  // The root, "sub" and seven files were walked; all seven files were taken.
  const StageCounts walked = *observer_->stage(ScanPhase::kScanFiles).counts;
  EXPECT_EQ(walked.entries, 9u);
  EXPECT_EQ(observer_->stage(ScanPhase::kScanFiles).progress, 9u);
  EXPECT_EQ(walked.files, 7u);
  EXPECT_EQ(walked.bytes, 3u + 3 + 3 * 20'000 + 4 + 4);
  // The hard links of "lonely" are one copy: their size group is dropped at once. Two redundant
  // big files and one small one remain through every stage.
  const std::pair<std::uint64_t, std::uint64_t> redundant{3, 2 * 20'000 + 3};
  for (const ScanPhase phase :
       {ScanPhase::kGroupBySize, ScanPhase::kGroupByPaths, ScanPhase::kGroupByPrefix,
        ScanPhase::kGroupBySuffix, ScanPhase::kGroupByContents}) {
    EXPECT_EQ(found(phase), redundant) << static_cast<int>(phase);
  }
  EXPECT_EQ(observer_->stage(ScanPhase::kGroupByContents).counts->reported,
            ReportedFiles::kRedundant);

  // Expected and reported progress: every file grouped by size, the five files of groups of two
  // or more hashed by prefix, none long enough for the suffix stage, and the big files' bytes
  // (the small ones were hashed whole by their prefix).
  const struct {
    ScanPhase phase;
    std::uint64_t total;
  } progress[] = {{ScanPhase::kGroupBySize, 7},
                  {ScanPhase::kGroupByPrefix, 5},
                  {ScanPhase::kGroupBySuffix, 0},
                  {ScanPhase::kGroupByContents, 3 * 20'000}};
  for (const auto& p : progress) {
    const testing::RecordingObserver::Stage stage = observer_->stage(p.phase);
    EXPECT_EQ(stage.total, p.total) << static_cast<int>(p.phase);
    EXPECT_EQ(stage.progress, p.total) << static_cast<int>(p.phase);
  }
}

TEST_F(ScanTest, TheLastStageSaysWhatItsCountMeans) {
  const twinsift::testing::ScratchDir dir("scan");
  dir.write("a", "same");
  dir.write("b", "same");
  dir.write("c", "alone");
  const struct {
    const char* what;
    std::function<void(ScanSettings&)> change;
    ReportedFiles reported;
    std::uint64_t files;
  } cases[] = {
      {"default", [](ScanSettings&) {}, ReportedFiles::kRedundant, 1},
      {"over", [](ScanSettings& s) { s.replication_over = 1; }, ReportedFiles::kRedundant, 1},
      {"under",
       [](ScanSettings& s) {
         s.replication_under = 3;
         s.replication_over = 1;
       },
       ReportedFiles::kUnderReplicated, 1 + 2},
      {"unique",
       [](ScanSettings& s) {
         s.unique_only = true;
         s.replication_under = 3;
       },
       ReportedFiles::kUnique, 1},
  };
  for (const auto& c : cases) {
    ScanSettings settings = settings_for(dir.path());
    c.change(settings);
    ASSERT_TRUE(scan(settings).ok()) << c.what;
    const std::optional<StageCounts> counts = observer_->stage(ScanPhase::kGroupByContents).counts;
    ASSERT_TRUE(counts.has_value()) << c.what;
    EXPECT_EQ(counts->reported, c.reported) << c.what;
    EXPECT_EQ(counts->files, c.files) << c.what;
  }
}

TEST_F(ScanTest, EmptyScanReportsZero) {
  const twinsift::testing::ScratchDir dir("scan");
  ScanSettings settings = settings_for(dir.path() / "missing");
  const auto result = scan(settings);
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result->empty());
  EXPECT_THAT(observer_->stage(ScanPhase::kScanFiles).warnings,
              ElementsAre(StartsWith("Failed to stat ")));
  EXPECT_EQ(found(ScanPhase::kScanFiles), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  EXPECT_EQ(found(ScanPhase::kGroupByContents), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
}

// Isolation roots are compared with the paths the walk hands on, which are canonical: a root
// given relative to the base folder and through a link must still hold its files.
TEST_F(ScanTest, ARelativeRootThroughALinkIsolatesTheFilesUnderIt) {
  const twinsift::testing::ScratchDir dir("scan");
  fs::create_directories(dir.path() / "real");
  fs::create_directories(dir.path() / "other");
  dir.write("real/x1", "shared");
  dir.write("real/x2", "shared");
  dir.write("other/x3", "shared");
  dir.write("real/y1", "only here");
  dir.write("real/y2", "only here");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  const std::string real = fs::canonical(dir.path() / "real").string();
  const std::string other = fs::canonical(dir.path() / "other").string();

  ScanSettings settings;
  settings.base_dir = *path_from_str(dir.path().string());
  settings.paths = {*path_from_str("link"), *path_from_str(other)};
  settings.isolate_roots = true;
  settings.no_ignore = true;
  const auto result = scan(settings);
  ASSERT_TRUE(result.ok()) << result.error().message;

  // The y files are copies under one root only: one replica, not reported. The x files are two
  // replicas, the first root's files first.
  ASSERT_EQ(result->size(), 1u);
  std::vector<std::string> paths;
  for (const FileRecord& file : (*result)[0].files) paths.push_back(path_to_string(file.path));
  EXPECT_THAT(paths, ElementsAre(real + "/x1", real + "/x2", other + "/x3"));
  // One replica beyond the first: the file under the second root.
  EXPECT_EQ(found(ScanPhase::kGroupByContents), (std::pair<std::uint64_t, std::uint64_t>{1, 6}));
}

TEST(ReplicationFilterChoice, FirstMatchingRowWins) {
  ScanSettings settings;
  EXPECT_EQ(replication_filter(settings, {}).mode, ReplicationMode::kOver);
  EXPECT_EQ(replication_filter(settings, {}).bound, 1u);
  settings.replication_over = 3;
  EXPECT_EQ(replication_filter(settings, {}).bound, 3u);
  settings.replication_under = 5;
  EXPECT_EQ(replication_filter(settings, {}).mode, ReplicationMode::kUnder);
  EXPECT_EQ(replication_filter(settings, {}).bound, 5u);
  settings.unique_only = true;
  EXPECT_EQ(replication_filter(settings, {}).mode, ReplicationMode::kUnder);
  EXPECT_EQ(replication_filter(settings, {}).bound, 2u);
  settings.hard_links_as_copies = true;
  EXPECT_FALSE(replication_filter(settings, {}).link_grouping);
}

// On random trees the groups are exactly the sets of distinct files with equal bytes.
TEST_F(ScanTest, GroupsEqualAByteByByteComparison) {
  std::mt19937 random(20261214);
  for (int round = 0; round < 6; ++round) {
    const twinsift::testing::ScratchDir dir("scan");
    std::vector<std::string> contents;
    const auto fresh = [&](std::size_t size) {
      std::string bytes(size, '\0');
      for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
      return bytes;
    };
    for (int i = 0; i < 12; ++i) {
      const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 3)(random) == 0
                                   ? std::uniform_int_distribution<std::size_t>(0, 40)(random)
                                   : std::uniform_int_distribution<std::size_t>(1, 70'000)(random);
      contents.push_back(fresh(size));
      // Same length, one byte different at the start, the middle or the end.
      if (size > 0 && random() % 2 == 0) {
        std::string variant = contents.back();
        const std::size_t where[] = {0, size / 2, size - 1};
        variant[where[random() % 3]] ^= 0x5A;
        contents.push_back(std::move(variant));
      }
    }
    int n = 0;
    std::vector<fs::path> written;
    for (const std::string& content : contents) {
      const int copies = 1 + static_cast<int>(random() % 3);
      for (int c = 0; c < copies; ++c) {
        const fs::path file =
            dir.path() / ("d" + std::to_string(random() % 4)) / ("f" + std::to_string(n++));
        fs::create_directories(file.parent_path());
        dir.write(fs::relative(file, dir.path()), content);
        written.push_back(file);
        if (random() % 5 == 0) {
          const fs::path link = file.string() + "-link";
          fs::create_hard_link(file, link);
          written.push_back(link);
        }
      }
    }

    using Identity = std::pair<std::uintmax_t, std::uintmax_t>;  // device, inode
    const auto identity = [](const fs::path& path) {
      const Result<FileInfo> info = read_file_info(*path_from_str(path.string()));
      return Identity{info->file_id.device, info->file_id.file_index.low};
    };
    std::map<std::string, std::set<Identity>> by_content;
    for (const fs::path& file : written) {
      std::ifstream in(file, std::ios::binary);
      by_content[std::string(std::istreambuf_iterator<char>(in), {})].insert(identity(file));
    }
    std::set<std::set<Identity>> expected;
    for (const auto& [content, files] : by_content) {
      if (files.size() >= 2) expected.insert(files);
    }

    const auto result = scan(settings_for(dir.path()));
    ASSERT_TRUE(result.ok());
    std::set<std::set<Identity>> found;
    for (const FileGroup& group : *result) {
      std::set<Identity> files;
      for (const FileRecord& file : group.files) files.insert(identity(path_to_string(file.path)));
      found.insert(files);
    }
    EXPECT_EQ(found, expected) << "round " << round;
  }
}

// The child's scratch folder, and the mode its folder "locked" was given, in the child's
// environment; the child scans the scratch folder.
constexpr const char* kChildTree = "TWINSIFT_SCAN_CHILD_TREE";
constexpr const char* kChildMode = "TWINSIFT_SCAN_CHILD_MODE";

// A folder that its user may list but not enter (r without x): the walk sees the names in it, but
// every look at what they name fails. Each such warning names the path it is about, and the rest
// of the scan goes on. No permission stops root, so the scan runs in a child process as nobody,
// who then owns the folder.
TEST_F(ScanTest, FolderThatCanBeListedButNotEnteredIsWarnedAboutByPath) {
  if (std::getenv(kChildTree) != nullptr) GTEST_SKIP() << "parent role only";
  for (const std::uint32_t mode : {0600u, 0644u, 0400u}) {
    const twinsift::testing::ScratchDir dir("scan");
    fs::create_directories(dir.path() / "open");
    fs::create_directories(dir.path() / "locked" / "sub");
    dir.write("open/a", "same");
    dir.write("open/b", "same");
    dir.write("locked/c", "same");
    dir.write("locked/.gitignore", "c\n");
    dir.write("locked/sub/d", "same");
    const std::string locked = dir.at("locked");
    if (platform::testing::running_as_root()) {
      ASSERT_TRUE(platform::testing::change_owner(locked, 65534, 65534).ok());
    }
    ASSERT_TRUE(platform::testing::change_mode(locked, mode).ok());
    const Result<int> status = platform::testing::run_this_program(
        {"--gtest_filter=ScanChild.FolderThatCanBeListedButNotEntered"},
        {std::string(kChildTree) + "=" + dir.path().string(),
         std::string(kChildMode) + "=" + std::to_string(mode),
         // The user's own git rules stay out of the scan.
         "HOME=" + dir.at("home"), "XDG_CONFIG_HOME=" + dir.at("home/.config")});
    // Back to a mode that lets a scanning user who is not root remove the folder.
    ASSERT_TRUE(platform::testing::change_mode(locked, 0755).ok());
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(*status, 0) << "mode " << std::oct << mode;
  }
}

TEST(ScanChild, FolderThatCanBeListedButNotEntered) {
  const char* tree_text = std::getenv(kChildTree);
  if (tree_text == nullptr) GTEST_SKIP() << "runs only as the child of the test above";
  if (platform::testing::running_as_root()) {
    ASSERT_TRUE(platform::testing::become_user(65534, 65534).ok());
  }
  const std::string tree = tree_text;
  SCOPED_TRACE(std::string("mode ") + std::getenv(kChildMode));

  ScanSettings settings;
  settings.paths = {*path_from_str(tree)};
  settings.hidden = true;  // ".gitignore" is one more entry that cannot be looked at
  testing::RecordingObserver observer;
  const Result<std::vector<FileGroup>> result = run_scan(settings, observer);
  const std::vector<std::string> warnings = observer.take_warnings();
  std::string lines;  // for the messages of failed expectations
  for (const std::string& warning : warnings) lines += warning + "\n";

  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_EQ(result->size(), 1u) << lines;
  ASSERT_EQ((*result)[0].files.size(), 2u) << lines;
  EXPECT_EQ(path_to_string((*result)[0].files[0].path), tree + "/open/a");
  EXPECT_EQ(path_to_string((*result)[0].files[1].path), tree + "/open/b");

  const std::string denied = ": Permission denied (os error 13)";
  EXPECT_THAT(warnings, Each(HasSubstr(" " + tree + "/locked/"))) << lines;
  EXPECT_THAT(warnings, Contains("Failed to stat " + tree + "/locked/c" + denied));
  EXPECT_THAT(warnings, Contains("Failed to stat " + tree + "/locked/.gitignore" + denied));
  EXPECT_THAT(warnings, Contains("Failed to read dir " + tree + "/locked/sub" + denied));
}

}  // namespace
}  // namespace twinsift::scanner
