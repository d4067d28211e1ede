#include "scanner/pipeline/walk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/disks.h"
#include "platform/testing/child_process.h"
#include "platform/testing/special_files.h"
#include "scanner/pipeline/recording_observer.h"
#include "scratch_dir.h"

namespace twinsift::scanner {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// A temporary tree, a walker over it, and what the walk handed on and warned about. The user's
// global git rules are kept out by pointing HOME and XDG_CONFIG_HOME into the tree.
class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(scratch_.path() / "home" / ".config");
    root_ = fs::canonical(scratch_.path());
    saved_home_ =
        std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    saved_xdg_ = std::getenv("XDG_CONFIG_HOME")
                     ? std::optional<std::string>(std::getenv("XDG_CONFIG_HOME"))
                     : std::nullopt;
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "home" / ".config").c_str(), 1);
    fs::create_directories(root_ / "t");
  }

  void TearDown() override {
    restore("HOME", saved_home_);
    restore("XDG_CONFIG_HOME", saved_xdg_);
    std::error_code ignored;
    fs::permissions(tree() / "closed", fs::perms::owner_all, ignored);
  }

  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  fs::path tree() const { return root_ / "t"; }

  void file(const fs::path& relative, std::string_view content = "x") {
    fs::create_directories((tree() / relative).parent_path());
    std::ofstream(tree() / relative) << content;
  }

  Walker make_walker() { return walker_new(*new_path_selector(PatternSettings{}, path(root_))); }

  ScanPath path(const fs::path& text) { return *path_from_str(text.string()); }

  // Runs the walk; answers the files handed on, relative to the tree where they lie in it.
  std::vector<std::string> walk(Walker walker, std::vector<fs::path> roots = {}) {
    if (roots.empty()) roots.push_back(tree());
    testing::RecordingObserver observer;
    walker.observer = &observer;
    std::vector<std::string> found;
    // As a scan does: relative roots are taken against a base, here the tree.
    std::vector<ScanPath> given;
    for (const fs::path& root : roots) given.push_back(path(root));
    const std::vector<ScanPath> root_paths = canonical_roots(given, path(tree()));
    std::mutex mutex;
    walk_parallel(walker, root_paths, [&](const Walker&, ScanPath file) {
      std::string text = path_to_string(file);
      const std::string prefix = tree().string() + "/";
      if (text.starts_with(prefix)) text = text.substr(prefix.size());
      std::lock_guard lock(mutex);
      found.push_back(std::move(text));
    });
    warning_records_ = observer.take_warning_records();
    warnings_.clear();
    for (const auto& warning : warning_records_) warnings_.push_back(warning.message);
    std::sort(found.begin(), found.end());
    return found;
  }

  const twinsift::testing::ScratchDir scratch_{"walk"};
  fs::path root_;
  std::vector<std::string> warnings_;
  std::vector<testing::RecordingObserver::Warning> warning_records_;
  std::optional<std::string> saved_home_, saved_xdg_;
};

TEST_F(WalkTest, HandsOnEveryVisibleFileOnce) {
  file("a.txt");
  file("sub/b.txt");
  file("sub/deeper/c.txt");
  file(".env");
  file(".git/config");
  file("sub/.hidden/d.txt");
  ASSERT_TRUE(platform::testing::make_fifo((tree() / "pipe").string()).ok());
  EXPECT_THAT(walk(make_walker()), ElementsAre("a.txt", "sub/b.txt", "sub/deeper/c.txt"));
  EXPECT_THAT(warnings_, IsEmpty());

  Walker with_hidden = make_walker();
  with_hidden.hidden = true;
  EXPECT_THAT(walk(with_hidden), ElementsAre(".env", ".git/config", "a.txt", "sub/.hidden/d.txt",
                                             "sub/b.txt", "sub/deeper/c.txt"));
}

TEST_F(WalkTest, HiddenRootYieldsNothing) {
  file(".data/a.txt");
  EXPECT_THAT(walk(make_walker(), {tree() / ".data"}), IsEmpty());
}

TEST_F(WalkTest, DepthLimit) {
  file("a.txt");
  file("d1/b.txt");
  file("d1/d2/c.txt");
  file("d1/d2/d3/e.txt");

  Walker depth0 = make_walker();
  depth0.max_depth = 0;
  EXPECT_THAT(walk(depth0), IsEmpty());
  EXPECT_THAT(warnings_, ElementsAre("Skipping directory " + tree().string() +
                                     " because recursive scan is disabled."));
  // A file root is still handed on.
  EXPECT_THAT(walk(depth0, {tree() / "a.txt"}), ElementsAre("a.txt"));

  Walker depth1 = make_walker();
  depth1.max_depth = 1;
  // The root and its direct sub-directories are read: files up to two levels below the root.
  EXPECT_THAT(walk(depth1), ElementsAre("a.txt", "d1/b.txt"));
}

TEST_F(WalkTest, IgnoreFiles) {
  file(".gitignore", "*.log\nbuild/\n!keep.log\n");
  file("a.log");
  file("keep.log");
  file("a.txt");
  file("build/out.txt");
  file("src/build");  // a file named like the directory-only rule
  file("src/.gitignore", "local.txt\n");
  file("src/.fdignore", "a.txt\n");  // ignored: a .gitignore is there
  file("src/local.txt");
  file("src/a.txt");
  file("only-fd/.fdignore", "skip.txt\n");
  file("only-fd/skip.txt");
  file("only-fd/take.txt");
  // A negation deeper down cannot bring back what a shallower file pruned.
  file("pruned/.gitignore", "!*\n");
  std::ofstream(tree() / ".gitignore", std::ios::app) << "pruned/\n";
  file("pruned/x.txt");

  EXPECT_THAT(walk(make_walker()),
              ElementsAre("a.txt", "keep.log", "only-fd/take.txt", "src/a.txt", "src/build"));

  Walker no_ignore = make_walker();
  no_ignore.no_ignore = true;
  EXPECT_THAT(walk(no_ignore), ElementsAre("a.log", "a.txt", "build/out.txt", "keep.log",
                                           "only-fd/skip.txt", "only-fd/take.txt", "pruned/x.txt",
                                           "src/a.txt", "src/build", "src/local.txt"));
}

TEST_F(WalkTest, GlobalIgnoreRules) {
  fs::create_directories(root_ / "home" / ".config" / "git");
  std::ofstream(root_ / "home" / ".config" / "git" / "ignore") << "*.tmp\n";
  file("a.tmp");
  file("b.txt");
  EXPECT_THAT(walk(make_walker()), ElementsAre("b.txt"));
}

TEST_F(WalkTest, LinksAreSkippedFollowedOrTakenAsFiles) {
  file("real/f.txt");
  file("other.txt");
  fs::create_symlink(tree() / "other.txt", tree() / "file-link");
  fs::create_directory_symlink(tree() / "real", tree() / "dir-link");
  fs::create_directory_symlink(tree() / "real", tree() / "dir-link-2");

  EXPECT_THAT(walk(make_walker()), ElementsAre("other.txt", "real/f.txt"));
  EXPECT_THAT(warnings_, IsEmpty());

  Walker file_links = make_walker();
  file_links.include_file_links = true;
  EXPECT_THAT(walk(file_links), ElementsAre("file-link", "other.txt", "real/f.txt"));

  // Followed links lead to their targets' canonical paths, each file once.
  Walker follow = make_walker();
  follow.follow_links = true;
  EXPECT_THAT(walk(follow), ElementsAre("other.txt", "real/f.txt"));
  EXPECT_THAT(walk(follow, {tree(), tree()}), ElementsAre("other.txt", "real/f.txt"));
}

TEST_F(WalkTest, LinkLoopEndsAndDanglingLinkWarns) {
  file("loop/f.txt");
  fs::create_directory_symlink(tree() / "loop", tree() / "loop" / "again");
  fs::create_symlink(tree() / "nowhere", tree() / "dangling");
  Walker follow = make_walker();
  follow.follow_links = true;
  EXPECT_THAT(walk(follow), ElementsAre("loop/f.txt"));
  EXPECT_THAT(warnings_, ElementsAre("Failed to read link " + (tree() / "dangling").string() +
                                     ": No such file or directory (os error 2)"));
}

TEST_F(WalkTest, MissingRootWarnsAndTheRestGoesOn) {
  file("a.txt");
  EXPECT_THAT(walk(make_walker(), {tree() / "missing", tree()}), ElementsAre("a.txt"));
  EXPECT_THAT(warnings_, ElementsAre("Failed to stat " + (tree() / "missing").string() +
                                     ": No such file or directory (os error 2)"));
}

TEST_F(WalkTest, RelativeRootIsTakenAgainstTheBase) {
  file("sub/a.txt");
  EXPECT_THAT(walk(make_walker(), {"sub"}), ElementsAre("sub/a.txt"));
}

TEST_F(WalkTest, SelectorPrunesDirectories) {
  file("keep/a.txt");
  file("skip/b.txt");
  Walker walker = make_walker();
  PatternSettings patterns;
  patterns.exclude_paths = {tree().string() + "/skip/.*"};
  walker.path_selector = *new_path_selector(patterns, path(root_));
  std::atomic<int> visits{0};
  walker.on_visit = [&](const WalkEntry&) { ++visits; };
  EXPECT_THAT(walk(walker), ElementsAre("keep/a.txt"));
  EXPECT_EQ(visits.load(), 4);  // the root, keep, skip, keep/a.txt
}

TEST_F(WalkTest, NamesThatAreNotUtf8AreSkippedWithAWarning) {
  file("good.txt");
  std::ofstream(tree() / "bad\xFF.txt") << "x";
  EXPECT_THAT(walk(make_walker()), ElementsAre("good.txt"));
  EXPECT_THAT(warnings_, ElementsAre("Skipping $'" + tree().string() +
                                     "/bad\\xFF.txt': file name is not valid UTF-8"));
  // The path as the system has it, for whoever shows it in a form of its own.
  ASSERT_EQ(warning_records_.size(), 1u);
  EXPECT_EQ(warning_records_[0].kind, WarningKind::kNameNotUtf8);
  EXPECT_EQ(warning_records_[0].path, tree().string() + "/bad\xFF.txt");
  EXPECT_EQ(warning_records_[0].reason, "");
}

TEST_F(WalkTest, WideDirectory) {
  fs::create_directories(tree() / "wide");
  for (int i = 0; i < 100000; ++i) std::ofstream(tree() / "wide" / std::to_string(i));
  const std::vector<std::string> found = walk(make_walker());
  EXPECT_EQ(found.size(), 100000u);
  EXPECT_EQ(std::adjacent_find(found.begin(), found.end()), found.end());
}

// Every file comes with its own status as the walk read it by name in its folder, in small
// folders and in one large enough to be shared out in several jobs; a file gone between the
// listing and the status read comes with the not-found error its path would give.
TEST_F(WalkTest, EachFileComesWithItsOwnStatus) {
  for (int i = 0; i < 1000; ++i)
    file(fs::path("many") / std::to_string(i), std::string(i % 7, 'x'));
  file("few/a", "abc");
  file("few/b", "");
  std::mutex mutex;
  std::vector<std::string> wrong;
  std::size_t seen = 0;
  const std::vector<ScanPath> roots = {path(tree())};
  walk_parallel(make_walker(), roots,
                [&](const Walker&, ScanPath file, const Result<platform::FileStatus>& status) {
                  const std::string text = path_to_string(file);
                  const Result<platform::FileStatus> by_path = platform::file_status(text, true);
                  std::lock_guard lock(mutex);
                  ++seen;
                  if (!status.ok() || !by_path.ok() || status->inode != by_path->inode ||
                      status->len != by_path->len) {
                    wrong.push_back(text);
                  }
                });
  EXPECT_EQ(seen, 1002u);
  EXPECT_THAT(wrong, IsEmpty());

  // The callback for the first file of a small folder (gone through on one thread) removes all
  // three: the other two are still handed on, each with the not-found error of its own path.
  for (const char* name : {"gone/1", "gone/2", "gone/3"}) file(name);
  std::vector<int> found_status;  // 1: read, 0: not found, -1: another failure
  walk_parallel(make_walker(), std::vector<ScanPath>{path(tree() / "gone")},
                [&](const Walker&, ScanPath, const Result<platform::FileStatus>& status) {
                  found_status.push_back(status.ok()                                     ? 1
                                         : status.error().kind() == ErrorKind::kNotFound ? 0
                                                                                         : -1);
                  for (const char* name : {"1", "2", "3"}) fs::remove(tree() / "gone" / name);
                });
  EXPECT_THAT(found_status, ElementsAre(1, 0, 0));
}

// A cold disk answers many folder reads at once far sooner than one after another, so the walk
// keeps more of them going than there are processors: here each folder's first file holds its
// thread until more threads than processors are inside at once (or until a generous deadline).
TEST_F(WalkTest, MoreFoldersAreReadAtOnceThanThereAreProcessors) {
  const std::size_t threads = static_cast<std::size_t>(walk_thread_count());
  const std::size_t processors = platform::processor_count();
  ASSERT_GE(threads, processors);
  const std::size_t wanted = std::min(threads, processors + 1);
  for (std::size_t i = 0; i < 2 * threads; ++i) file(fs::path("d" + std::to_string(i)) / "f");

  std::mutex mutex;
  std::condition_variable changed;
  std::size_t inside = 0;
  std::size_t most_inside = 0;
  std::size_t seen = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  walk_parallel(make_walker(), std::vector<ScanPath>{path(tree())}, [&](const Walker&, ScanPath) {
    std::unique_lock lock(mutex);
    ++seen;
    most_inside = std::max(most_inside, ++inside);
    changed.notify_all();
    changed.wait_until(lock, deadline, [&] { return most_inside >= wanted; });
    --inside;
  });
  EXPECT_EQ(seen, 2 * threads);
  EXPECT_GE(most_inside, wanted);
}

TEST_F(WalkTest, DeepTreeDoesNotExhaustTheStack) {
  ASSERT_TRUE(platform::testing::make_nested_directories(tree().string(), "d", 10000).ok());
  file("d/d/d/shallow.txt");
  const std::vector<std::string> found = walk(make_walker());
  EXPECT_THAT(found, ElementsAre("d/d/d/shallow.txt"));
  // Far down, paths grow longer than the system accepts; those directories are reported.
  EXPECT_THAT(warnings_, Contains(HasSubstr("File name too long (os error 36)")));
  EXPECT_THAT(warning_records_,
              Contains(::testing::Field(&testing::RecordingObserver::Warning::kind,
                                        WarningKind::kPathTooLong)));
}

// No permission stops root, so the unreadable directory is walked by a child process that
// runs as nobody.
TEST_F(WalkTest, UnreadableDirectoryWarnsAndTheRestGoesOn) {
  if (std::getenv("TWINSIFT_WALK_CHILD") != nullptr) GTEST_SKIP() << "parent role only";
  file("open/a.txt");
  file("closed/b.txt");
  fs::permissions(tree() / "closed", fs::perms::none);
  const Result<int> status = platform::testing::run_this_program(
      {"--gtest_filter=WalkChild.UnreadableDirectory"}, {"TWINSIFT_WALK_CHILD=" + tree().string()});
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, 0);
}

TEST(WalkChild, UnreadableDirectory) {
  const char* tree_text = std::getenv("TWINSIFT_WALK_CHILD");
  if (tree_text == nullptr) GTEST_SKIP() << "runs only as the child of the test above";
  if (platform::testing::running_as_root()) {
    ASSERT_TRUE(platform::testing::become_user(65534, 65534).ok());
  }
  const std::string tree = tree_text;
  testing::RecordingObserver observer;
  std::vector<std::string> found;
  Walker walker = walker_new(*new_path_selector(PatternSettings{}, *path_from_str(tree)));
  walker.no_ignore = true;
  walker.observer = &observer;
  std::mutex mutex;
  const std::vector<ScanPath> roots = {*path_from_str(tree)};
  walk_parallel(walker, roots, [&](const Walker&, ScanPath file) {
    std::lock_guard lock(mutex);
    found.push_back(path_to_string(file));
  });
  EXPECT_THAT(found, ElementsAre(tree + "/open/a.txt"));
  const std::vector<testing::RecordingObserver::Warning> warnings = observer.take_warning_records();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message,
            "Failed to read dir " + tree + "/closed: Permission denied (os error 13)");
  EXPECT_EQ(warnings[0].kind, WarningKind::kFolderUnread);
  EXPECT_EQ(warnings[0].path, tree + "/closed");
  EXPECT_EQ(warnings[0].reason, "Permission denied (os error 13)");
}

}  // namespace
}  // namespace twinsift::scanner
