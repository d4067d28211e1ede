#include "scanner/selection/gitignore.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace twinsift::scanner {
namespace {

constexpr IgnoreMatch N = IgnoreMatch::kNone;
constexpr IgnoreMatch I = IgnoreMatch::kIgnore;
constexpr IgnoreMatch W = IgnoreMatch::kWhitelist;

constexpr bool kDir = true;
constexpr bool kFile = false;

struct Case {
  std::string_view rules;
  std::string_view path;  // below the root "/root"
  bool is_dir;
  IgnoreMatch expected;
};

void check_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    const GitignoreLoad load = gitignore_from_text("/root", c.rules);
    EXPECT_TRUE(load.status.ok()) << load.status.error().message;
    EXPECT_EQ(load.matcher.matched("/root/" + std::string(c.path), c.is_dir), c.expected)
        << "rules " << testing::PrintToString(std::string(c.rules)) << ", path "
        << testing::PrintToString(std::string(c.path)) << (c.is_dir ? " (directory)" : " (file)");
  }
}

TEST(Gitignore, LineSyntax) {
  check_cases({
      {"", "a", kFile, N},
      {"\n\n   \n", "a", kFile, N},
      // Comments, and the escapes that make "#" and "!" literal.
      {"#foo", "#foo", kFile, N},
      {"\\#foo", "#foo", kFile, I},
      {" #foo", " #foo", kFile, I},  // only a "#" in the first column starts a comment
      {"\\!important!.txt", "!important!.txt", kFile, I},
      {"\\!important!.txt", "important!.txt", kFile, N},
      // Trailing spaces go, unless escaped; other spaces and tabs stay.
      {"foo   ", "foo", kFile, I},
      {"foo\\ ", "foo ", kFile, I},
      {"foo\\ ", "foo", kFile, N},
      {"foo\\  \\ ", "foo   ", kFile, I},  // the unescaped middle space is not trailing
      {"foo\\\\ ", "foo\\", kFile, I},     // an escaped backslash does not protect the space
      {" foo", " foo", kFile, I},
      {" foo", "foo", kFile, N},
      {"foo\t", "foo", kFile, N},
      // CRLF files.
      {"foo\r\nbar\r\n", "foo", kFile, I},
      {"foo\r\nbar\r\n", "bar", kFile, I},
      {"foo\\ \r\n", "foo ", kFile, I},
      // A byte-order mark is not part of the first pattern.
      {"\xEF\xBB\xBF"
       "foo",
       "foo", kFile, I},
      // Lines that hold no pattern.
      {"!", "a", kFile, N},
      {"/", "a", kDir, N},
      {"!\nfoo", "foo", kFile, I},
  });
}

TEST(Gitignore, NegationAndLastMatchDecides) {
  check_cases({
      {"!foo", "foo", kFile, W},
      {"*.log\n!keep.log", "a.log", kFile, I},
      {"*.log\n!keep.log", "keep.log", kFile, W},
      {"*.log\n!keep.log", "deep/er/keep.log", kFile, W},
      {"*.log\n!keep.log", "a.txt", kFile, N},
      {"!keep.log\n*.log", "keep.log", kFile, I},
      {"*.log\n!keep.log\nkeep.*", "keep.log", kFile, I},
      // Everything but one folder, as the gitignore manual shows it.
      {"/*\n!/foo\n/foo/*\n!/foo/bar", "foo", kDir, W},
      {"/*\n!/foo\n/foo/*\n!/foo/bar", "other", kFile, I},
      {"/*\n!/foo\n/foo/*\n!/foo/bar", "foo/bar", kDir, W},
      {"/*\n!/foo\n/foo/*\n!/foo/bar", "foo/baz", kFile, I},
      {"/*\n!/foo\n/foo/*\n!/foo/bar", "foo/bar/deep", kFile, N},
      // A negated directory-only rule whitelists directories only.
      {"*\n!*/", "sub", kDir, W},
      {"*\n!*/", "sub/file", kFile, I},
  });
}

TEST(Gitignore, DirectoryOnlyRules) {
  check_cases({
      {"build/", "build", kDir, I},
      {"build/", "build", kFile, N},
      {"build/", "a/b/build", kDir, I},
      {"build/", "a/b/build", kFile, N},
      {"build/", "build/x.o", kFile, N},  // the folder's content is pruned by the walk
      {"doc/frotz/", "doc/frotz", kDir, I},
      {"doc/frotz/", "a/doc/frotz", kDir, N},
      {"doc/frotz/", "doc/frotz", kFile, N},
      {"*.d/", "x.d", kDir, I},
      {"*.d/", "x.d", kFile, N},
  });
}

TEST(Gitignore, AnchoringBySlashes) {
  check_cases({
      // No slash: a name at any depth.
      {"foo", "foo", kFile, I},
      {"foo", "a/foo", kFile, I},
      {"foo", "a/b/foo", kDir, I},
      {"foo", "foobar", kFile, N},
      {"foo", "xfoo", kFile, N},
      {"foo", "foo/bar", kFile, N},
      {"foo", "Foo", kFile, N},
      // A leading slash anchors to the rules' folder.
      {"/foo", "foo", kFile, I},
      {"/foo", "a/foo", kFile, N},
      {"/hello.*", "hello.txt", kFile, I},
      {"/hello.*", "a/hello.java", kFile, N},
      // So does a slash in the middle; a leading one changes nothing then.
      {"doc/frotz", "doc/frotz", kFile, I},
      {"doc/frotz", "a/doc/frotz", kFile, N},
      {"/doc/frotz", "doc/frotz", kFile, I},
      {"doc/frotz", "doc/frotz/x", kFile, N},
      {"doc//frotz", "doc/frotz", kFile, N},
      // A trailing slash alone does not anchor.
      {"frotz/", "a/frotz", kDir, I},
      // "*" stays within one name.
      {"foo/*", "foo/test.json", kFile, I},
      {"foo/*", "foo/bar", kDir, I},
      {"foo/*", "foo/bar/hello.c", kFile, N},
      {"foo/*", "foo", kDir, N},
      {"a/*.c", "a/x.c", kFile, I},
      {"a/*.c", "a/b/x.c", kFile, N},
      {"a/*/c", "a/b/c", kFile, I},
      {"a/*/c", "a/c", kFile, N},
      {"a/*/c", "a/b/b/c", kFile, N},
  });
}

TEST(Gitignore, DoubleAsterisks) {
  check_cases({
      // Leading "**/": in all directories.
      {"**/foo", "foo", kFile, I},
      {"**/foo", "a/b/foo", kDir, I},
      {"**/foo", "a/foox", kFile, N},
      {"**/foo/bar", "foo/bar", kFile, I},
      {"**/foo/bar", "x/y/foo/bar", kFile, I},
      {"**/foo/bar", "x/foo/y/bar", kFile, N},
      {"**/foo/bar", "foo/bar/baz", kFile, N},
      // Trailing "/**": everything inside, but not the folder itself.
      {"abc/**", "abc/x", kFile, I},
      {"abc/**", "abc/x/y/z", kFile, I},
      {"abc/**", "abc", kDir, N},
      {"abc/**", "x/abc/y", kFile, N},
      {"/**", "a", kFile, I},
      {"/**", "a/b", kDir, I},
      // "/**/": zero or more directories.
      {"a/**/b", "a/b", kFile, I},
      {"a/**/b", "a/x/b", kFile, I},
      {"a/**/b", "a/x/y/b", kDir, I},
      {"a/**/b", "a/xb", kFile, N},
      {"a/**/b", "a/b/c", kFile, N},
      {"a/**/b", "x/a/b", kFile, N},
      {"a/**/**/b", "a/b", kFile, I},
      {"a/**/**/b", "a/x/y/z/b", kFile, I},
      {"a/**/b/**/c", "a/x/b/y/b/z/c", kFile, I},
      {"a/**/b/**/c", "a/x/b/y/c/z", kFile, N},
      {"**/a/**", "x/a/y/z", kFile, I},
      {"**/a/**", "a", kDir, N},
      {"a/**/", "a/x/y", kDir, I},
      {"a/**/", "a/x/y", kFile, N},
      // Other runs of asterisks are a plain "*".
      {"a/**b", "a/xb", kFile, I},
      {"a/**b", "a/b", kFile, I},
      {"a/**b", "a/x/b", kFile, N},
      {"foo**", "x/foobar", kFile, I},
      {"**foo/bar", "xfoo/bar", kFile, I},
      {"**foo/bar", "x/foo/bar", kFile, N},
      {"**", "any", kFile, I},
      {"**", "deep/er/name", kFile, I},
      {"**/", "deep/dir", kDir, I},
      {"**/", "deep/file", kFile, N},
  });
}

TEST(Gitignore, Wildcards) {
  check_cases({
      {"*", ".hidden", kFile, I},  // no special case for a leading dot
      {"*.o", ".o", kFile, I},     // "*" may match nothing
      {"*.o", "x.o.txt", kFile, N},
      {"lib*", "library", kFile, I},
      {"lib*", "xlib", kFile, N},
      {"a?c", "abc", kFile, I},
      {"a?c", "ac", kFile, N},
      {"a?c", "abbc", kFile, N},
      {"a?c",
       "a\xC3\xA9"
       "c",
       kFile, I},  // "?" is one character, not one byte
      {"*\xC3\xA9", "caf\xC3\xA9", kFile, I},
      {"a*b*c", "axxbyybzc", kFile, I},  // a "*" has to give back what it took
      {"a*b*c", "abc", kFile, I},
      {"a*b*c", "axbxcx", kFile, N},
      {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", kFile, N},
      {"?*?", "ab", kFile, I},
      {"?*?", "a", kFile, N},
      {"x*", "x", kFile, I},
      {"*x*", "abxcd", kFile, I},
  });
}

TEST(Gitignore, CharacterClasses) {
  check_cases({
      {"[abc].txt", "b.txt", kFile, I},
      {"[abc].txt", "d.txt", kFile, N},
      {"[a-c]x", "bx", kFile, I},
      {"[a-c]x", "dx", kFile, N},
      {"[a-cx-z]", "y", kFile, I},
      {"[!a-c]x", "dx", kFile, I},
      {"[!a-c]x", "ax", kFile, N},
      {"[^a-c]x", "dx", kFile, I},
      {"[^a-c]x", "ax", kFile, N},
      {"[]]", "]", kFile, I},  // "]" first is a member
      {"[]a]", "a", kFile, I},
      {"[!]]", "a", kFile, I},
      {"[!]]", "]", kFile, N},
      {"[a-]", "-", kFile, I},  // "-" last is a member
      {"[a-]", "b", kFile, N},
      {"[\\]]", "]", kFile, I},
      {"[\\!]", "!", kFile, I},
      {"[z-a]", "m", kFile, N},
      {"[[:digit:]]*", "1abc", kFile, I},
      {"[[:digit:]]*", "abc", kFile, N},
      {"[[:upper:][:digit:]]", "A", kFile, I},
      {"[[:upper:][:digit:]]", "a", kFile, N},
      {"[![:alpha:]]", "_", kFile, I},
      {"[![:alpha:]]", "q", kFile, N},
      {"[[:space:]]x", " x", kFile, I},
      {"[[:xdigit:]]", "F", kFile, I},
      {"[[:xdigit:]]", "g", kFile, N},
      {"[[:punct:]]", "-", kFile, I},
      {"[[:punct:]]", "0", kFile, N},
      {"[[]", "[", kFile, I},  // "[:" without ":]" is plain characters
      {"[\xC3\xA9-\xC3\xAB]", "\xC3\xAA", kFile, I},
      {"[\xC3\xA9-\xC3\xAB]", "e", kFile, N},
      {"[!a]", "\xC3\xA9", kFile, I},
      {"[a-\xC3\xBF]", "z", kFile, I},  // a range reaching past ASCII keeps its ASCII part
      {"[a-\xC3\xBF]", "\xC3\xA9", kFile, I},
      {"[a-\xC3\xBF]", "A", kFile, N},
      {"a[/]b", "a/b", kFile, N},  // nothing in a class matches the separator
  });
}

TEST(Gitignore, BackslashEscapes) {
  check_cases({
      {"\\*", "*", kFile, I},
      {"\\*", "a", kFile, N},
      {"\\?", "?", kFile, I},
      {"\\?", "a", kFile, N},
      {"a\\[b", "a[b", kFile, I},
      {"a\\b", "ab", kFile, I},
      {"\\\\", "\\", kFile, I},
      {"\\*\\*/x", "**/x", kFile, I},  // escaped asterisks are no "**"
      {"\\*\\*/x", "a/x", kFile, N},
  });
}

TEST(Gitignore, RootAndPathTexts) {
  const Gitignore rules = gitignore_from_text("/home/u/proj", "foo\n/top").matcher;
  EXPECT_EQ(rules.root(), "/home/u/proj");
  EXPECT_EQ(rules.rule_count(), 2u);
  EXPECT_EQ(rules.matched("/home/u/proj/foo", kFile), I);
  EXPECT_EQ(rules.matched("/home/u/proj/top", kFile), I);
  EXPECT_EQ(rules.matched("/home/u/proj/a/top", kFile), N);
  EXPECT_EQ(rules.matched("/home/u/proj/foo/", kDir), I);  // a trailing "/" is not a name
  // Outside the root, and the root itself, nothing matches.
  EXPECT_EQ(rules.matched("/home/u/foo", kFile), N);
  EXPECT_EQ(rules.matched("/home/u/projfoo", kFile), N);
  EXPECT_EQ(rules.matched("/home/u/proj2/foo", kFile), N);
  EXPECT_EQ(rules.matched("/elsewhere/top", kFile), N);
  EXPECT_EQ(rules.matched("/home/u/proj", kDir), N);
  EXPECT_EQ(rules.matched("foo", kFile), N);

  const Gitignore trailing = gitignore_from_text("/home/u/proj/", "/top").matcher;
  EXPECT_EQ(trailing.root(), "/home/u/proj");
  EXPECT_EQ(trailing.matched("/home/u/proj/top", kFile), I);

  // The global rules' root: every absolute path is inside.
  const Gitignore global = gitignore_from_text("/", "*.swp\n/etc").matcher;
  EXPECT_EQ(global.root(), "/");
  EXPECT_EQ(global.matched("/home/u/.a.swp", kFile), I);
  EXPECT_EQ(global.matched("/etc", kDir), I);
  EXPECT_EQ(global.matched("/usr/etc", kDir), N);
  EXPECT_EQ(global.matched("/", kDir), N);

  const Gitignore relative = gitignore_from_text("", "/top").matcher;
  EXPECT_EQ(relative.matched("top", kFile), I);
  EXPECT_EQ(relative.matched("a/top", kFile), N);

  const Gitignore none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.matched("/anything", kFile), N);
}

TEST(Gitignore, IgnoredParentFoldersExcludeWhatIsBelow) {
  struct ParentCase {
    std::string_view rules;
    std::string_view path;
    bool is_dir;
    IgnoreMatch path_alone;
    IgnoreMatch with_parents;
  };
  const ParentCase cases[] = {
      // No rule can bring back what is below an ignored folder.
      {"build/\n!build/keep.txt", "build/keep.txt", kFile, W, I},
      {"build/\n!keep.txt", "a/build/sub/keep.txt", kFile, W, I},
      {"doc", "doc/a/b.txt", kFile, N, I},
      // A folder that a later rule brings back does not exclude anything.
      {"a/\n!a/", "a/f", kFile, N, N},
      {"/*\n!/foo\n/foo/*\n!/foo/bar", "foo/bar/deep.c", kFile, N, N},
      {"/*\n!/foo\n/foo/*\n!/foo/bar", "foo/baz/deep.c", kFile, N, I},
      // Directory-only rules see the folders as directories.
      {"out/", "out/x", kFile, N, I},
      // The path itself still counts when no folder is ignored.
      {"*.o\n!keep.o", "src/keep.o", kFile, W, W},
      {"*.o", "src/a.o", kFile, I, I},
      {"*.o", "src/a.c", kFile, N, N},
  };
  for (const ParentCase& c : cases) {
    const Gitignore rules = gitignore_from_text("/r", c.rules).matcher;
    const std::string path = "/r/" + std::string(c.path);
    EXPECT_EQ(rules.matched(path, c.is_dir), c.path_alone) << c.rules << " | " << c.path;
    EXPECT_EQ(rules.matched_path_or_any_parents(path, c.is_dir), c.with_parents)
        << c.rules << " | " << c.path;
  }
  // The root's own name and the folders above it are no parents.
  const Gitignore rules = gitignore_from_text("/r/build", "build/").matcher;
  EXPECT_EQ(rules.matched_path_or_any_parents("/r/build/x", kFile), N);
  EXPECT_EQ(rules.matched_path_or_any_parents("/elsewhere/build/x", kFile), N);
}

TEST(Gitignore, BadLinesAreReportedAndSkipped) {
  const GitignoreLoad load = gitignore_from_text("/r",
                                                 "[abc\n"
                                                 "*.o\n"
                                                 "bad\xFF\n"
                                                 "[[:nope:]]\n"
                                                 "foo\\\n"
                                                 "!keep.o\n"
                                                 "x[\\\n");
  ASSERT_FALSE(load.status.ok());
  EXPECT_EQ(load.status.error().message,
            "line 1: unclosed character class \"[abc\"; line 3: not valid UTF-8; line 4: unknown "
            "character class \"[:nope:]\"; line 5: trailing backslash escapes nothing; line 7: "
            "unclosed character class \"[\\\"");
  EXPECT_EQ(load.matcher.rule_count(), 2u);
  EXPECT_EQ(load.matcher.matched("/r/a.o", kFile), I);
  EXPECT_EQ(load.matcher.matched("/r/keep.o", kFile), W);
  EXPECT_EQ(load.matcher.matched("/r/abc", kFile), N);
}

TEST(Gitignore, ManyBadLinesAreCountedNotListed) {
  std::string text;
  for (int i = 0; i < 13; ++i) text += "[\n";
  const GitignoreLoad load = gitignore_from_text("/r", text);
  ASSERT_FALSE(load.status.ok());
  const std::string& problems = load.status.error().message;
  EXPECT_TRUE(problems.starts_with("line 1: unclosed character class \"[\"; line 2:"));
  EXPECT_TRUE(problems.find("line 10:") != std::string::npos);
  EXPECT_TRUE(problems.find("line 11:") == std::string::npos);
  EXPECT_TRUE(problems.ends_with("; and 3 more")) << problems;
}

}  // namespace
}  // namespace twinsift::scanner
