/*
 * Tests for loading gitignore rules from a file, picking a folder's ignore file, locating the
 * global ignore file through the environment and git configuration, and loading the global rules.
 * Each test runs in the IgnoreFiles fixture, which builds a scratch folder, points HOME at its
 * "home" subfolder and unsets XDG_CONFIG_HOME, then restores both variables afterwards. Tests
 * create files with write(), build absolute paths with at() and home(), and check returned paths,
 * status messages and match results.
 */
#include "scanner/selection/gitignore_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "scanner/paths/path.h"
#include "scanner/selection/gitignore.h"

namespace twinsift::scanner {
namespace {

namespace fs = std::filesystem;

// A scratch folder, with HOME and XDG_CONFIG_HOME under the test's control and put back after.
class IgnoreFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number and the test name keep the folders of separate runs and separate tests
    // apart; remove_all then clears anything left over under that name.
    dir_ = fs::temp_directory_path() /
           ("twinsift-gitignore-" + std::to_string(std::random_device{}()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "home");
    // The old values must be captured before setenv/unsetenv below; otherwise TearDown would
    // restore the test's own values instead.
    saved_home_ = saved("HOME");
    saved_xdg_ = saved("XDG_CONFIG_HOME");
    setenv("HOME", home().c_str(), 1);
    // With XDG_CONFIG_HOME unset, the default global file is looked up under HOME/.config unless a
    // test sets the variable itself.
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    restore("HOME", saved_home_);
    restore("XDG_CONFIG_HOME", saved_xdg_);
    fs::remove_all(dir_);
  }

  // Returns nullopt only when the variable is unset, so an empty value is still restored as an
  // empty value rather than removed.
  static std::optional<std::string> saved(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  std::string home() const { return (dir_ / "home").string(); }
  std::string at(const fs::path& relative) const { return (dir_ / relative).string(); }
  // Parent folders are created first so nested paths such as "xdg/git/config" can be written in
  // one call; binary mode keeps "\n" and "\r\n" exactly as given.
  void write(const fs::path& relative, std::string_view content) const {
    fs::create_directories((dir_ / relative).parent_path());
    std::ofstream(dir_ / relative, std::ios::binary) << content;
  }

  fs::path dir_;
  std::optional<std::string> saved_home_;
  std::optional<std::string> saved_xdg_;
};

TEST_F(IgnoreFiles, BuildsFromAFileRootedWhereAsked) {
  write("proj/.gitignore", "*.o\n!keep.o\n[bad\n");
  const GitignoreLoad load = gitignore_from_file(at("proj"), at("proj/.gitignore"));
  // A bad line makes the status fail, but the two good rules are still loaded and applied below.
  ASSERT_FALSE(load.status.ok());
  EXPECT_EQ(load.status.error().message, "line 3: unclosed character class \"[bad\"");
  EXPECT_EQ(load.matcher.root(), at("proj"));
  EXPECT_EQ(load.matcher.matched(at("proj/src/a.o"), false), IgnoreMatch::kIgnore);
  EXPECT_EQ(load.matcher.matched(at("proj/keep.o"), false), IgnoreMatch::kWhitelist);
  EXPECT_EQ(load.matcher.matched(at("other/a.o"), false), IgnoreMatch::kNone);
}

TEST_F(IgnoreFiles, AnUnreadableFileGivesTheSystemErrorAndNoRules) {
  // A directory sitting at the ignore file's path exists but cannot be read, which gives EISDIR
  // (error 21).
  fs::create_directories(dir_ / "proj" / ".gitignore");
  const GitignoreLoad unreadable = gitignore_from_file(at("proj"), at("proj/.gitignore"));
  ASSERT_FALSE(unreadable.status.ok());
  EXPECT_EQ(unreadable.status.error().message, "Is a directory (os error 21)");
  EXPECT_TRUE(unreadable.matcher.empty());
  EXPECT_EQ(unreadable.matcher.root(), at("proj"));

  const GitignoreLoad missing = gitignore_from_file(at("proj"), at("proj/nothing"));
  ASSERT_FALSE(missing.status.ok());
  EXPECT_EQ(missing.status.error().message, "No such file or directory (os error 2)");
  // The error keeps the operating system's code, so it can be classified as not-found.
  EXPECT_EQ(missing.status.error().kind(), ErrorKind::kNotFound);  // the system's error is kept
}

TEST_F(IgnoreFiles, FolderIgnoreFilePrefersGitignoreOverFdignore) {
  write("both/.gitignore", "a");
  write("both/.fdignore", "b");
  write("fd-only/.fdignore", "b");
  write("git-dir/.fdignore", "b");
  fs::create_directories(dir_ / "git-dir" / ".gitignore");
  write("linked/target", "a");
  // A symlink to a regular file counts as a .gitignore, while a dangling link or a directory named
  // .gitignore falls back to .fdignore.
  fs::create_symlink(dir_ / "linked" / "target", dir_ / "linked" / ".gitignore");
  write("dangling/.fdignore", "b");
  fs::create_symlink(dir_ / "dangling" / "missing", dir_ / "dangling" / ".gitignore");
  fs::create_directories(dir_ / "none");

  EXPECT_EQ(find_dir_ignore_file(at("both")), at("both/.gitignore"));
  // A trailing slash on the folder gives the same file path, with no doubled separator.
  EXPECT_EQ(find_dir_ignore_file(at("both") + "/"), at("both/.gitignore"));
  EXPECT_EQ(find_dir_ignore_file(at("fd-only")), at("fd-only/.fdignore"));
  EXPECT_EQ(find_dir_ignore_file(at("git-dir")), at("git-dir/.fdignore"));
  EXPECT_EQ(find_dir_ignore_file(at("linked")), at("linked/.gitignore"));
  EXPECT_EQ(find_dir_ignore_file(at("dangling")), at("dangling/.fdignore"));
  EXPECT_EQ(find_dir_ignore_file(at("none")), std::nullopt);
  EXPECT_EQ(find_dir_ignore_file(at("no-such-folder")), std::nullopt);
}

TEST_F(IgnoreFiles, GlobalFileDefaultsToTheConfigurationFolder) {
  GlobalIgnoreFile found = find_global_ignore_file();
  EXPECT_EQ(found.path, home() + "/.config/git/ignore");
  EXPECT_TRUE(found.status.ok());

  setenv("XDG_CONFIG_HOME", at("xdg").c_str(), 1);
  EXPECT_EQ(find_global_ignore_file().path, at("xdg/git/ignore"));

  // An empty XDG_CONFIG_HOME falls back to HOME/.config, exactly as if the variable were unset.
  setenv("XDG_CONFIG_HOME", "", 1);  // empty counts as unset
  EXPECT_EQ(find_global_ignore_file().path, home() + "/.config/git/ignore");
}

TEST_F(IgnoreFiles, GlobalFileFromCoreExcludesFile) {
  setenv("XDG_CONFIG_HOME", at("xdg").c_str(), 1);

  write("xdg/git/config", "[core]\n\texcludesFile = /from/xdg\n");
  EXPECT_EQ(find_global_ignore_file().path, "/from/xdg");

  // ~/.gitconfig is read after the XDG file, so it wins.
  write("home/.gitconfig", "[user]\n\tname = someone\n[Core]\n\tExcludesFile = ~/my-ignore\n");
  // A leading "~/" is expanded against HOME. Names are matched case-insensitively, so "[Core]" and
  // "ExcludesFile" both count.
  EXPECT_EQ(find_global_ignore_file().path, home() + "/my-ignore");

  // A ~/.gitconfig without the setting leaves the XDG file's value.
  write("home/.gitconfig", "[user]\n\tname = someone\n");
  EXPECT_EQ(find_global_ignore_file().path, "/from/xdg");

  write("home/.gitconfig", "[core]\n\texcludesfile = relative/ignore\n");
  // A relative value is returned as written; it is not resolved against HOME or the working
  // folder.
  EXPECT_EQ(find_global_ignore_file().path, "relative/ignore");

  // An empty setting turns the global file off.
  write("home/.gitconfig", "[core]\n\texcludesfile =\n");
  const GlobalIgnoreFile off = find_global_ignore_file();
  // An empty value yields no path and an ok status: the global file is disabled, not in error.
  EXPECT_EQ(off.path, std::nullopt);
  EXPECT_TRUE(off.status.ok());
}

TEST_F(IgnoreFiles, UnreadableConfigurationIsReportedAndPassedOver) {
  setenv("XDG_CONFIG_HOME", at("xdg").c_str(), 1);
  // An XDG config that cannot be read is reported with its quoted path, but the ~/.gitconfig value
  // is still used.
  fs::create_directories(dir_ / "xdg" / "git" / "config");
  write("home/.gitconfig", "[core]\n\texcludesfile = /from/home\n");
  const GlobalIgnoreFile found = find_global_ignore_file();
  EXPECT_EQ(found.path, "/from/home");
  ASSERT_FALSE(found.status.ok());
  EXPECT_EQ(found.status.error().message,
            quote_path(at("xdg/git/config")) + ": Is a directory (os error 21)");
}

TEST_F(IgnoreFiles, GlobalRulesAreRootedAtTheFileSystemRoot) {
  write("home/.config/git/ignore", "*.swp\n/rooted\n");
  const GitignoreLoad load = load_global_ignore_rules();
  EXPECT_TRUE(load.status.ok());
  // The global rules are rooted at "/", so "/rooted" only matches at the file system root and not
  // inside the scratch folder.
  EXPECT_EQ(load.matcher.root(), "/");
  EXPECT_EQ(load.matcher.matched(at("proj/.main.c.swp"), false), IgnoreMatch::kIgnore);
  EXPECT_EQ(load.matcher.matched("/rooted", true), IgnoreMatch::kIgnore);
  EXPECT_EQ(load.matcher.matched(at("rooted"), true), IgnoreMatch::kNone);
}

TEST_F(IgnoreFiles, GlobalRulesFromTheConfiguredFile) {
  write("home/.gitconfig", "[core]\n\texcludesfile = ~/global-ignore\n");
  write("home/global-ignore", "*.bak\n");
  write("home/.config/git/ignore", "*.swp\n");  // not used: the setting names another file
  const GitignoreLoad load = load_global_ignore_rules();
  EXPECT_TRUE(load.status.ok());
  EXPECT_EQ(load.matcher.matched(at("a.bak"), false), IgnoreMatch::kIgnore);
  // The configured file replaces the default file completely, so the "*.swp" rule in the default
  // location has no effect.
  EXPECT_EQ(load.matcher.matched(at("a.swp"), false), IgnoreMatch::kNone);
}

TEST_F(IgnoreFiles, GlobalRulesErrors) {
  // A missing file is no error.
  const GitignoreLoad missing = load_global_ignore_rules();
  // No global file existing is not an error; the result is an empty matcher.
  EXPECT_TRUE(missing.status.ok());
  EXPECT_TRUE(missing.matcher.empty());

  // An unreadable one is, and names the file.
  fs::create_directories(dir_ / "home" / ".config" / "git" / "ignore");
  const GitignoreLoad unreadable = load_global_ignore_rules();
  ASSERT_FALSE(unreadable.status.ok());
  EXPECT_EQ(unreadable.status.error().message,
            quote_path(home() + "/.config/git/ignore") + ": Is a directory (os error 21)");
  EXPECT_TRUE(unreadable.matcher.empty());

  // Bad lines are named with the file; the good ones still apply.
  fs::remove(dir_ / "home" / ".config" / "git" / "ignore");
  write("home/.config/git/ignore", "[x\n*.tmp\n");
  const GitignoreLoad partial = load_global_ignore_rules();
  ASSERT_FALSE(partial.status.ok());
  // The path prefix comes before the per-line message, so the line number is tied to the file it
  // came from.
  EXPECT_EQ(partial.status.error().message, quote_path(home() + "/.config/git/ignore") +
                                                ": line 1: unclosed character class \"[x\"");
  EXPECT_EQ(partial.matcher.matched(at("a.tmp"), false), IgnoreMatch::kIgnore);
}

}  // namespace
}  // namespace twinsift::scanner
