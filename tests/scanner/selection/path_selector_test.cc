/*
 * Exercises PathSelector, built by new_path_selector from PatternSettings, a base path and a path
 * style. It answers two questions: is_file_selected for a file, and may_enter_dir for a directory
 * during a walk. include_names test only the last path component, and exclude_paths refuse a path
 * and what lies beneath it. Relative patterns are prefixed with the escaped base and lose
 * case-insensitivity. include_paths let a directory through only while it could still lead to a
 * match. Relative input paths are taken against the base. Also covered are resolve_input_paths and
 * one selector, or copies of it, used from several threads.
 */
#include "scanner/selection/path_selector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace twinsift::scanner {
namespace {

// Parses text as a path of the given style and reports the text if it does not parse.
ScanPath path_in(PathStyle style, std::string_view text) {
  Result<ScanPath> path = path_from_str(text, style);
  EXPECT_TRUE(path.ok()) << text;
  return std::move(*path);
}

ScanPath win(std::string_view text) { return path_in(PathStyle::kWindows, text); }
ScanPath posix(std::string_view text) { return path_in(PathStyle::kPosix, text); }

// Builds a selector whose base is parsed in the same style. If construction fails, the error's
// message goes into the failure report.
PathSelector selector_for(const PatternSettings& settings, PathStyle style, std::string_view base) {
  Result<PathSelector, PatternError> selector =
      new_path_selector(settings, path_in(style, base), style);
  EXPECT_TRUE(selector.ok()) << (selector.ok() ? "" : selector.error().message());
  return std::move(*selector);
}

// Most Windows cases share the base C:\Work, which relative patterns and relative paths are
// anchored to.
PathSelector windows_selector(const PatternSettings& settings) {
  return selector_for(settings, PathStyle::kWindows, R"(C:\Work)");
}

struct Decision {
  std::string_view path;
  bool expected;
};

// Each decision's path is parsed in the selector's own style, so the same helper serves both
// Windows and POSIX selectors.
void expect_files(const PathSelector& selector, std::initializer_list<Decision> decisions) {
  for (const Decision& d : decisions) {
    EXPECT_EQ(selector.is_file_selected(path_in(selector.style(), d.path)), d.expected)
        << "file " << d.path;
  }
}

void expect_dirs(const PathSelector& selector, std::initializer_list<Decision> decisions) {
  for (const Decision& d : decisions) {
    EXPECT_EQ(selector.may_enter_dir(path_in(selector.style(), d.path)), d.expected)
        << "dir " << d.path;
  }
}

// With no patterns, files and directories pass whether they are absolute, on another drive or
// relative. base() returns the parsed base unchanged.
TEST(PathSelectorWindows, EmptyListsSelectEverything) {
  const PathSelector selector = windows_selector({});
  expect_files(selector, {{R"(C:\a\b.txt)", true}, {R"(D:\x)", true}, {"rel.txt", true}});
  expect_dirs(selector, {{R"(C:\)", true}, {R"(C:\Windows)", true}, {"sub", true}});
  EXPECT_EQ(selector.base(), win(R"(C:\Work)"));
}

// The glob "*.txt" is tested against the file name only. "C:\a.txt\b.doc" fails because its name
// is "b.doc", even though a directory in its path ends in ".txt". Name patterns do not close these
// directories.
TEST(PathSelectorWindows, IncludeNamesMatchFileNamesOnly) {
  PatternSettings settings;
  settings.include_names = {"*.txt"};
  settings.regex_patterns = false;
  const PathSelector selector = windows_selector(settings);
  expect_files(selector, {{R"(C:\a\b.txt)", true},
                          {R"(C:\a\b.doc)", false},
                          {R"(C:\a.txt\b.doc)", false},
                          {"b.txt", true}});
  expect_dirs(selector, {{R"(C:\a)", true}, {R"(C:\a.doc)", true}});
}

// ".+" needs at least one character, so paths without a file name fail. A root, a bare drive and
// ".." have none.
TEST(PathSelectorWindows, RootsAndDrivesHaveNoName) {
  PatternSettings settings;
  settings.include_names = {".+"};
  const PathSelector selector = windows_selector(settings);
  expect_files(selector, {{R"(C:\)", false}, {"C:", false}, {R"(C:\a)", true}, {"..", false}});
}

// A pattern that starts with a drive class is kept exactly as written rather than anchored to the
// base. "C:\Windows" itself is refused as well as everything below it. "C:\Windowsold", which only
// shares the leading letters, passes.
TEST(PathSelectorWindows, AbsoluteExclusionStaysUnchanged) {
  PatternSettings settings;
  settings.exclude_paths = {R"([a-zA-Z]:\\[wW]indows\\.*)"};
  const PathSelector selector = windows_selector(settings);
  EXPECT_EQ(selector.exclude_paths()[0].source, R"([a-zA-Z]:\\[wW]indows\\.*)");
  expect_dirs(selector, {{R"(C:\Windows)", false},
                         {R"(D:\windows\System32)", false},
                         {R"(C:\Windowsold)", true},
                         {R"(C:\)", true}});
  expect_files(selector, {{R"(C:\Windowsold\x)", true}, {R"(C:\Windows\x)", false}});
}

// The relative ".*\.bak$" loses its end anchor and is prefixed with the escaped base, giving
// "C:\\Work\\.*\.bak". The joined pattern is case-sensitive even though case_insensitive is set,
// so "a.BAK" and "C:\WORK" are not excluded. "sub\a.bak" is resolved against the base and
// excluded. "D:\a.bak" lies outside the base and passes.
TEST(PathSelectorWindows, RelativeExclusionIsAnchoredToTheBaseCaseSensitively) {
  PatternSettings settings;
  settings.exclude_paths = {R"(.*\.bak$)"};
  settings.case_insensitive = true;
  const PathSelector selector = windows_selector(settings);
  EXPECT_EQ(selector.exclude_paths()[0].source, R"(C:\\Work\\.*\.bak)");
  expect_files(selector, {{R"(C:\Work\sub\a.bak)", false},
                          {R"(sub\a.bak)", false},
                          {R"(D:\a.bak)", true},
                          {R"(C:\Work\sub\a.BAK)", true},
                          {R"(C:\WORK\sub\a.bak)", true}});
  expect_dirs(selector, {{R"(C:\Work\x.bak)", false}, {R"(C:\Work\sub)", true}});
}

// The plus sign, parentheses and backslashes in the base are escaped before joining, so they are
// matched as literal characters. "C:\Wrk 1\abc", which differs only in those characters, passes.
TEST(PathSelectorWindows, BaseTextIsEscapedWhenAnchoring) {
  PatternSettings settings;
  settings.exclude_paths = {"a.*"};
  const PathSelector selector = selector_for(settings, PathStyle::kWindows, R"(C:\W+rk (1)\)");
  EXPECT_EQ(selector.exclude_paths()[0].source, R"(C:\\W\+rk \(1\)\\a.*)");
  expect_files(selector, {{R"(C:\W+rk (1)\abc)", false}, {R"(C:\Wrk 1\abc)", true}});
}

// Directories are pruned by the pattern's literal prefix "C:\Users\". A directory passes if it
// lies on the way to that prefix, such as "C:\", or below it. "C:\Users2" is refused even though
// its text begins with "C:\Users".
TEST(PathSelectorWindows, IncludePathsPruneDirectoriesByLiteralPrefix) {
  PatternSettings settings;
  settings.include_paths = {R"(C:\\Users\\.*)"};
  const PathSelector selector = windows_selector(settings);
  expect_dirs(selector, {{R"(C:\)", true},
                         {R"(C:\Users)", true},
                         {R"(C:\Users\bob)", true},
                         {R"(C:\Windows)", false},
                         {R"(D:\)", false},
                         {R"(C:\Users2)", false}});
  expect_files(selector, {{R"(C:\Users\bob\a)", true}, {R"(C:\Windows\a)", false}});
}

// An absolute case-insensitive pattern keeps the flag for file matching and for directory pruning,
// so "C:\USERS" passes. A relative one joined to the base loses it, so only "users" in its written
// case matches.
TEST(PathSelectorWindows, CaseInsensitiveOnlyForAbsolutePatterns) {
  PatternSettings absolute;
  absolute.include_paths = {R"(c:\\users\\.*)"};
  absolute.case_insensitive = true;
  const PathSelector insensitive = windows_selector(absolute);
  expect_files(insensitive, {{R"(C:\Users\x)", true}});
  expect_dirs(insensitive, {{R"(C:\USERS)", true}, {R"(C:\Windows)", false}});

  PatternSettings relative;
  relative.include_paths = {R"(users\\.*)"};
  relative.case_insensitive = true;
  const PathSelector anchored = windows_selector(relative);
  expect_files(anchored, {{R"(C:\Work\Users\x)", false}, {R"(C:\Work\users\x)", true}});
}

// The relative file path "a.txt" is resolved to "C:\Work\a.txt" before the include pattern is
// tried.
TEST(PathSelectorWindows, RelativePathsAreTakenAgainstTheBase) {
  PatternSettings settings;
  settings.include_paths = {R"(C:\\Work\\a\.txt)"};
  const PathSelector selector = windows_selector(settings);
  expect_files(selector, {{"a.txt", true}, {"b.txt", false}, {R"(D:\a.txt)", false}});
}

// An empty exclusion becomes the escaped base plus separator. It refuses the base, ".", and
// everything beneath them. It refuses neither the parent "C:\" nor "C:\Workshop", which only
// shares the leading text.
TEST(PathSelectorWindows, EmptyExclusionCutsOffTheBase) {
  PatternSettings settings;
  settings.exclude_paths = {""};
  const PathSelector selector = windows_selector(settings);
  EXPECT_EQ(selector.exclude_paths()[0].source, R"(C:\\Work\\)");
  expect_dirs(selector, {{R"(C:\Work)", false},
                         {R"(C:\Work\sub)", false},
                         {".", false},
                         {R"(C:\)", true},
                         {R"(C:\Workshop)", true}});
}

TEST(PathSelectorWindows, GlobPatternsUseTheWindowsSeparator) {
  PatternSettings settings;
  settings.regex_patterns = false;
  settings.include_paths = {"C:/Users/*/Documents/**", "C:/Work/**"};
  // Translated to ".*\\..." this is relative like any other, so it only covers the base.
  settings.exclude_paths = {"**/*.tmp"};
  const PathSelector selector = windows_selector(settings);
  EXPECT_EQ(selector.exclude_paths()[0].source, R"(C:\\Work\\.*\\[^\\]*\.tmp)");
  expect_files(selector, {{R"(C:\Users\bob\Documents\a\b.txt)", true},
                          {R"(C:\Users\bob\Documents\b.tmp)", true},
                          {R"(C:\Work\x\b.tmp)", false},
                          {R"(C:\Work\x\b.txt)", true},
                          {R"(C:\Users\bob\a.txt)", false}});
  expect_dirs(selector, {{R"(C:\Users\bob)", true}, {R"(C:\Program Files)", false}});
}

// With every list invalid, the error names the include_names entry. Once that list is emptied, it
// names the include_paths entry. The bad exclude_paths entry "[" is not reported in either case.
// Here new_path_selector is called without a style argument.
TEST(NewPathSelector, ReportsTheFirstFailingListInOrder) {
  PatternSettings settings;
  settings.exclude_paths = {"["};
  settings.include_paths = {"(?!p)"};
  settings.include_names = {"("};
  const Result<PathSelector, PatternError> names = new_path_selector(settings, win(R"(C:\)"));
  ASSERT_FALSE(names.ok());
  EXPECT_EQ(names.error().input, "(");

  settings.include_names.clear();
  const Result<PathSelector, PatternError> paths = new_path_selector(settings, win(R"(C:\)"));
  ASSERT_FALSE(paths.ok());
  EXPECT_EQ(paths.error().input, "(?!p)");
}

// The absolute exclusions "/proc/.*" and "/swapfile$" are kept as written, while the relative
// ".bak" one is joined to "/work". "/proc" itself is refused as a directory but "/procfs" is not.
// "/var" stays open because only "/var/lib" is excluded. "a/b.bak" resolves to "/work/a/b.bak" and
// is excluded, while "/other/b.bak" lies outside the base and passes.
TEST(PathSelectorPosix, DefaultExclusionsOfTheNativeBuild) {
  PatternSettings settings;
  settings.exclude_paths = {"/proc/.*", "/var/lib/.*", "/swapfile$", R"(.*\.bak$)"};
  const PathSelector selector = selector_for(settings, PathStyle::kPosix, "/work");
  EXPECT_EQ(selector.exclude_paths()[0].source, "/proc/.*");
  EXPECT_EQ(selector.exclude_paths()[3].source, R"(/work/.*\.bak)");
  expect_dirs(selector, {{"/proc", false},
                         {"/proc/1", false},
                         {"/procfs", true},
                         {"/var/lib", false},
                         {"/var", true},
                         {"/", true},
                         {"/work", true},
                         {"sub", true}});
  expect_files(selector, {{"/swapfile", false},
                          {"/swapfile2", true},
                          {"/work/a/b.bak", false},
                          {"a/b.bak", false},
                          {"/other/b.bak", true},
                          {"/work/a/b.txt", true}});
}

TEST(PathSelectorPosix, GlobIncludePathsAndRootBase) {
  PatternSettings settings;
  settings.regex_patterns = false;
  settings.include_paths = {"/home/*/docs/**", "tmp/*.txt"};
  const PathSelector selector = selector_for(settings, PathStyle::kPosix, "/");
  EXPECT_EQ(selector.include_paths()[1].source, R"(/tmp/[^/]*\.txt)");
  expect_dirs(selector, {{"/", true},
                         {"/home", true},
                         {"/home/bob", true},
                         {"/tmp", true},
                         {"/usr", false},
                         {"/hometown", false}});
  expect_files(selector, {{"/home/bob/docs/a/b.txt", true},
                          {"/home/bob/x.txt", false},
                          {"/tmp/a.txt", true},
                          {"/tmp/a/b.txt", false}});
}

// Relative inputs are joined to the base in the given style and absolute ones are returned
// unchanged, in input order. "." is joined, not collapsed, which gives "C:\w\.". An empty list
// gives an empty result.
TEST(ResolveInputPaths, JoinsRelativePathsAndKeepsAbsoluteOnes) {
  const std::vector<ScanPath> windows = resolve_input_paths(
      {win(R"(D:\x)"), win(R"(a\b)"), win(".")}, win(R"(C:\w)"), PathStyle::kWindows);
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows[0], win(R"(D:\x)"));
  EXPECT_EQ(path_to_string(windows[1], PathStyle::kWindows), R"(C:\w\a\b)");
  EXPECT_EQ(path_to_string(windows[2], PathStyle::kWindows), R"(C:\w\.)");

  const std::vector<ScanPath> native =
      resolve_input_paths({posix("a"), posix("/b")}, posix("/base"), PathStyle::kPosix);
  ASSERT_EQ(native.size(), 2u);
  EXPECT_EQ(native[0], posix("/base/a"));
  EXPECT_EQ(native[1], posix("/b"));
  EXPECT_TRUE(resolve_input_paths({}, posix("/"), PathStyle::kPosix).empty());
}

// Records every answer of one selector on a single thread. Eight threads then repeat the same
// questions twenty times and count any answer that differs.
TEST(PathSelectorConcurrency, OneSelectorAnswersManyThreadsAlike) {
  PatternSettings settings;
  settings.include_names = {R"(.*\.(txt|jpg))"};
  settings.include_paths = {"/data/.*", "/home/.*"};
  settings.exclude_paths = {"/data/cache/.*", R"(.*\.tmp\.txt$)"};
  settings.case_insensitive = true;
  const PathSelector original = selector_for(settings, PathStyle::kPosix, "/home/u");

  std::vector<ScanPath> files;
  std::vector<ScanPath> dirs;
  for (const char* root : {"/data", "/data/cache", "/home/u", "/home/v", "/usr"}) {
    for (int i = 0; i < 20; ++i) {
      const std::string dir = std::string(root) + "/d" + std::to_string(i);
      dirs.push_back(posix(dir));
      for (const char* name : {"a.txt", "b.JPG", "c.tmp.txt", "d.doc"}) {
        files.push_back(posix(dir + "/" + name));
      }
    }
  }
  std::vector<char> expected_files;
  std::vector<char> expected_dirs;
  for (const ScanPath& f : files) expected_files.push_back(original.is_file_selected(f));
  for (const ScanPath& d : dirs) expected_dirs.push_back(original.may_enter_dir(d));
  // These checks make sure the sample holds both selected and refused files and at least one
  // closed directory. A selector that always answered the same way could therefore not pass.
  ASSERT_NE(std::count(expected_files.begin(), expected_files.end(), 1), 0);
  ASSERT_NE(std::count(expected_files.begin(), expected_files.end(), 0), 0);
  ASSERT_NE(std::count(expected_dirs.begin(), expected_dirs.end(), 0), 0);

  // Half of the threads use a copy, as the walker does; copies share the expressions.
  const PathSelector copy = original;
  ASSERT_EQ(copy.exclude_paths()[0].anchored.regex, original.exclude_paths()[0].anchored.regex);
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Each thread writes only its own slot of mismatches, while files, dirs and the expected
    // vectors are only read, so no locking is needed.
    threads.emplace_back([&, t] {
      const PathSelector& selector = t % 2 ? copy : original;
      for (int round = 0; round < 20; ++round) {
        for (std::size_t i = 0; i < files.size(); ++i) {
          mismatches[t] += selector.is_file_selected(files[i]) != bool(expected_files[i]);
        }
        for (std::size_t i = 0; i < dirs.size(); ++i) {
          mismatches[t] += selector.may_enter_dir(dirs[i]) != bool(expected_dirs[i]);
        }
      }
    });
  }
  // Every thread is joined before the counters are read.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace twinsift::scanner
