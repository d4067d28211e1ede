/*
 * Tests the scanner's ScanPath type: parsing Windows or POSIX text into components, joining back
 * to text, absoluteness, join and resolve, prefix tests, ordering, hashing, parents, quoting for
 * display, simplifying verbatim Windows paths and canonicalizing against the real filesystem. The
 * helpers win and posix parse a text and report a failed parse as a test failure, and most tests
 * run tables of cases through them, tagging each failure with its input. Paths built with
 * path_child are checked to compare and hash like parsed ones. One test shares a single parent
 * among eight threads that copy and drop children at once.
 */
#include "scanner/paths/path.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/filesystem.h"
#include "scratch_dir.h"

namespace twinsift::scanner {
namespace {

using ::testing::ElementsAreArray;

// Parses with Windows rules and records a non-fatal failure naming the text when parsing fails, so
// a table row that stops parsing is reported by its input.
ScanPath win(std::string_view text) {
  Result<ScanPath> path = path_from_str(text, PathStyle::kWindows);
  EXPECT_TRUE(path.ok()) << text;
  return std::move(*path);
}

// Same as win but with POSIX rules, where backslashes and colons are plain name bytes.
ScanPath posix(std::string_view text) {
  Result<ScanPath> path = path_from_str(text, PathStyle::kPosix);
  EXPECT_TRUE(path.ok()) << text;
  return std::move(*path);
}

// Copies each component view into an owned string so the list can be matched against a case's
// expected names with ElementsAreArray.
std::vector<std::string> names_of(const ScanPath& path) {
  std::vector<std::string> names;
  for (const std::string_view name : path_components(path)) names.emplace_back(name);
  return names;
}

// One table row: the input text, the components parsing must yield, the text that joining them
// must give back, and whether the path counts as absolute.
struct ParseCase {
  std::string_view text;
  std::vector<std::string> names;
  std::string_view joined;
  bool absolute;
};

// Under Windows rules both slashes separate, repeated and trailing separators vanish, and inner
// "." components drop while ".." stays. A prefix (drive, UNC share, device or verbatim prefix) is
// one component, followed by a "\\" component when a root follows. The table expects "C:foo" to be
// absolute but "\foo" and UNC shares not to be.
TEST(ScanPathWindows, ParsesAndJoinsBack) {
  const ParseCase cases[] = {
      {R"(C:\Users\x)", {"C:", "\\", "Users", "x"}, R"(C:\Users\x)", true},
      {"C:/Users/x", {"C:", "\\", "Users", "x"}, R"(C:\Users\x)", true},
      {R"(C:\a\b\)", {"C:", "\\", "a", "b"}, R"(C:\a\b)", true},
      {R"(C:\)", {"C:", "\\"}, R"(C:\)", true},
      {"", {"."}, ".", false},
      {".", {"."}, ".", false},
      {"./", {"."}, ".", false},
      {R"(.\a)", {".", "a"}, R"(.\a)", false},
      {R"(a\.\b)", {"a", "b"}, R"(a\b)", false},
      {R"(a\..\b)", {"a", "..", "b"}, R"(a\..\b)", false},
      {"a//b", {"a", "b"}, R"(a\b)", false},
      {"..", {".."}, "..", false},
      {".hidden", {".hidden"}, ".hidden", false},
      {"C:foo", {"C:", "foo"}, "C:foo", true},
      {"C:.", {"C:", "."}, "C:.", true},
      {R"(\foo)", {"\\", "foo"}, R"(\foo)", false},
      {R"(\\server\share\d)", {R"(\\server\share)", "\\", "d"}, R"(\\server\share\d)", false},
      {R"(\\server\share)", {R"(\\server\share)", "\\"}, R"(\\server\share\)", false},
      {"//server/share/d", {"//server/share", "\\", "d"}, R"(//server/share\d)", false},
      {R"(\\.\COM1)", {R"(\\.\COM1)", "\\"}, R"(\\.\COM1\)", false},
      {R"(\\?\C:\a\b)", {R"(\\?\C:)", "\\", "a", "b"}, R"(\\?\C:\a\b)", true},
      {R"(\\?\C:)", {R"(\\?\C:)"}, R"(\\?\C:)", true},
      // In a verbatim text "." and ".." are components; joining resolves them.
      {R"(\\?\C:\a\.\b\..\c)",
       {R"(\\?\C:)", "\\", "a", ".", "b", "..", "c"},
       R"(\\?\C:\a\c)",
       true},
      {R"(\\?\C:\..\a)", {R"(\\?\C:)", "\\", "..", "a"}, R"(\\?\C:\a)", true},
      // ... and "/" is not a separator.
      {R"(\\?\C:/a)", {R"(\\?\C:/a)"}, R"(\\?\C:/a)", false},
      {R"(\\?\UNC\server\share\x)",
       {R"(\\?\UNC\server\share)", "\\", "x"},
       R"(\\?\UNC\server\share\x)",
       false},
      {R"(\\?\pictures\x)", {R"(\\?\pictures)", "\\", "x"}, R"(\\?\pictures\x)", false},
  };
  // Each case checks the names, the text joined back, absoluteness, and that the component count
  // agrees with the number of names.
  for (const ParseCase& c : cases) {
    const ScanPath path = win(c.text);
    EXPECT_THAT(names_of(path), ElementsAreArray(c.names)) << c.text;
    EXPECT_EQ(path_to_string(path, PathStyle::kWindows), c.joined) << c.text;
    EXPECT_EQ(path_is_absolute(path, PathStyle::kWindows), c.absolute) << c.text;
    EXPECT_EQ(path_component_count(path), c.names.size()) << c.text;
  }
}

// Under POSIX rules a leading "/" is its own component, repeated separators and inner "."
// components collapse, an empty text parses as ".", and a leading "." survives, so "././a" becomes
// {".", "a"}.
TEST(ScanPathPosix, ParsesAndJoinsBack) {
  const ParseCase cases[] = {
      {"/home/x", {"/", "home", "x"}, "/home/x", true},
      {"/", {"/"}, "/", true},
      {"//", {"/"}, "/", true},
      {"/a//b/", {"/", "a", "b"}, "/a/b", true},
      {"", {"."}, ".", false},
      {".", {"."}, ".", false},
      {"./a", {".", "a"}, "./a", false},
      {"././a", {".", "a"}, "./a", false},
      {"a/./b", {"a", "b"}, "a/b", false},
      {"a/../b", {"a", "..", "b"}, "a/../b", false},
      {"/./a", {"/", "a"}, "/a", true},
      {".hidden/x", {".hidden", "x"}, ".hidden/x", false},
      // Backslashes and colons are ordinary characters of a name.
      {R"(C:\x)", {R"(C:\x)"}, R"(C:\x)", false},
  };
  for (const ParseCase& c : cases) {
    const ScanPath path = posix(c.text);
    EXPECT_THAT(names_of(path), ElementsAreArray(c.names)) << c.text;
    EXPECT_EQ(path_to_string(path, PathStyle::kPosix), c.joined) << c.text;
    // For these texts the display string is expected to equal the joined one, since none of them
    // needs quoting.
    EXPECT_EQ(path_to_display_string(path, PathStyle::kPosix), c.joined) << c.text;
    EXPECT_EQ(path_is_absolute(path, PathStyle::kPosix), c.absolute) << c.text;
  }
}

// Both styles reject text that is not valid UTF-8 (a stray 0xFF, a lone 0xC3 lead byte) or that
// holds a 0 byte, and path_child names which of these rules a name broke.
TEST(ScanPath, RefusesNamesItCannotStore) {
  using namespace std::string_literals;
  // The s suffix makes std::string literals, so the 0 byte in "/a/b\0c" stays part of the text
  // instead of ending it.
  for (const std::string& text : {"/a/\xFF/b"s, "/a/b\0c"s, "\xC3"s}) {
    for (const PathStyle style : {PathStyle::kPosix, PathStyle::kWindows}) {
      EXPECT_FALSE(path_from_str(text, style).ok()) << ::testing::PrintToString(text);
    }
  }
  const ScanPath dir = posix("/data");
  const Result<ScanPath> bad = path_child(dir, "caf\xE9");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "name is not valid UTF-8");
  EXPECT_EQ(path_child(dir, "a\0b"s).error().message, "name contains a 0 byte");

  // 0xC3 0xA9 is the two-byte UTF-8 form of é, so this name is accepted where the lone byte 0xE9
  // was refused.
  const Result<ScanPath> good = path_child(dir, "caf\xC3\xA9");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(path_to_string(*good), "/data/caf\xC3\xA9");
  // The stored size counts a trailing 0 byte: "café" is 5 bytes in UTF-8, plus 1 gives 6, just as
  // path_name_from_str("ab") yields "ab" followed by '\0'.
  EXPECT_EQ(good->stored_name_size(), 6u);
  EXPECT_EQ(*path_name_from_str("ab"), "ab"s + '\0');
}

// path_join needs a relative right-hand path and appends its components. path_resolve lets an
// absolute right-hand path replace the base outright, and otherwise joins, keeping a leading "."
// as a component.
TEST(ScanPath, JoinAndResolve) {
  const ScanPath base = win(R"(C:\a)");
  const ScanPath joined = path_join(base, win(R"(b\c)"), PathStyle::kWindows);
  EXPECT_EQ(path_to_string(joined, PathStyle::kWindows), R"(C:\a\b\c)");
  // Joining "b\c" adds two components, so two parent steps lead back to the base.
  EXPECT_EQ(joined.parent()->parent(), base);
  EXPECT_EQ(
      path_to_string(path_resolve(base, win(R"(D:\x)"), PathStyle::kWindows), PathStyle::kWindows),
      R"(D:\x)");
  EXPECT_EQ(
      path_to_string(path_resolve(base, win(R"(.\x)"), PathStyle::kWindows), PathStyle::kWindows),
      R"(C:\a\.\x)");
  // A root-relative path is relative by this rule; joining it restarts at the drive's root.
  EXPECT_EQ(path_to_string(path_join(base, win(R"(\x)"), PathStyle::kWindows), PathStyle::kWindows),
            R"(C:\x)");

  // The style argument is left out from here on, and the expected texts use POSIX separators.
  const ScanPath home = posix("/home");
  EXPECT_EQ(path_to_string(path_join(home, posix("a/b"))), "/home/a/b");
  EXPECT_EQ(path_to_string(path_resolve(home, posix("/etc"))), "/etc");
  EXPECT_EQ(path_to_string(path_join(posix("."), posix("a"))), "./a");
}

// path_join asserts that its second path is relative. An absolute one ends the process with the
// assertion text, which EXPECT_DEATH matches as a regex, hence the escaped parentheses.
TEST(ScanPathDeathTest, JoiningAnAbsolutePathStops) {
  EXPECT_DEATH(path_join(win(R"(C:\a)"), win(R"(D:\b)"), PathStyle::kWindows),
               "assertion failed: path.is_relative\\(\\)");
  EXPECT_DEATH(path_join(posix("/a"), posix("/b")), "assertion failed: path.is_relative\\(\\)");
}

// One path is a prefix of another when each of its components equals the other's leading
// component, compared whole and byte for byte. So "C:\a" is not a prefix of "C:\ab", "C:\A" is not
// one of "C:\a\b", and a path is a prefix of itself.
TEST(ScanPath, PrefixTest) {
  struct Case {
    std::string_view a, b;
    bool expected;
  };
  const Case cases[] = {
      {R"(C:\a)", R"(C:\a\b)", true},  {R"(C:\a)", R"(C:\a)", true},
      {R"(C:\a\b)", R"(C:\a)", false}, {R"(C:\A)", R"(C:\a\b)", false},
      {R"(C:\a)", R"(C:\ab)", false},  {R"(C:\)", R"(C:\a\b)", true},
      {R"(D:\a)", R"(C:\a\b)", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_is_prefix_of(win(c.a), win(c.b)), c.expected) << c.a << " of " << c.b;
  }
  const ScanPath dir = posix("/srv/data");
  EXPECT_TRUE(path_is_prefix_of(dir, *path_child(dir, "f")));
  EXPECT_FALSE(path_is_prefix_of(*path_child(dir, "f"), dir));
}

// Paths with fewer components order first, and only paths with equal counts compare component by
// component: "C:\z" has three components and "C:\a\b" four, so it sorts first although z > a.
TEST(ScanPath, OrderAndEquality) {
  EXPECT_LT(win(R"(C:\z)"), win(R"(C:\a\b)"));
  EXPECT_LT(win(R"(C:\a\b)"), win(R"(C:\a\c)"));
  EXPECT_GT(win(R"(C:\ab)"), win(R"(C:\a)"));
  EXPECT_LT(win(R"(C:\ab)"), win(R"(C:\b)"));
  // Both separators parse to the same components, so the three-way comparison gives equal.
  EXPECT_EQ(path_cmp(win(R"(C:\a\b)"), win("C:/a/b")), std::strong_ordering::equal);
  // Names compare as unsigned bytes: "é" (0xC3 0xA9) after "z".
  EXPECT_LT(posix("/z"), posix("/\xC3\xA9"));
  // The first differing component decides even when later ones order the other way.
  EXPECT_LT(posix("/a/z/z"), posix("/b/a/a"));

  std::vector<ScanPath> paths = {posix("/b/x"), posix("/a"), posix("/a/y"), posix("/a/x"),
                                 posix("/c")};
  // Worked through: "/a" and "/c" have two components and come before the three-component paths,
  // which then order by their first differing name.
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> sorted;
  for (const ScanPath& p : paths) sorted.push_back(path_to_string(p));
  EXPECT_THAT(sorted, ElementsAreArray({"/a", "/c", "/a/x", "/a/y", "/b/x"}));

  // Equality ignores repeated and trailing separators because they never become components.
  EXPECT_EQ(posix("/a/b"), posix("/a//b/"));
  EXPECT_NE(posix("/a/b"), posix("/a/c"));
  EXPECT_NE(posix("/a/b"), posix("/a"));
}

// The hash depends only on the sequence of components. A trailing separator or building with
// path_child changes nothing, while splitting "ab" into "a/b" does.
TEST(ScanPath, HashFollowsNamesNotHowThePathWasBuilt) {
  EXPECT_EQ(path_hash128(win(R"(C:\a\b)")), path_hash128(win(R"(C:\a\b\)")));
  const ScanPath dir = posix("/srv");
  EXPECT_EQ(path_hash128(*path_child(dir, "f")), path_hash128(posix("/srv/f")));
  EXPECT_NE(path_hash128(posix("/srv/f")), path_hash128(posix("/srv/g")));
  // Component boundaries are part of the hash.
  EXPECT_NE(path_hash128(posix("ab")), path_hash128(posix("a/b")));

  // The fed bytes: every component's has-a-parent flag first, then each name with its length.
  MetroState expected = metro_new();
  // Feeds v as 8 bytes, least significant first, the encoding the expected flags and lengths are
  // written in.
  const auto u64 = [&](std::uint64_t v) {
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(v >> (8 * i));
    metro_update(expected, bytes);
  };
  // For "a/b" the flags come as 1 then 0: "b", which has a parent, first, back to "a", which has
  // none. Each name is then fed with its stored 0 byte, so a one-letter name has length 2.
  u64(1);
  u64(0);
  u64(2);
  metro_update(expected, std::string_view("a\0", 2));
  u64(2);
  metro_update(expected, std::string_view("b\0", 2));
  EXPECT_EQ(path_hash128(posix("a/b")), metro_finish(expected));
}

// parent drops the last component and has no value for a root-only path.
TEST(ScanPath, ParentAndLongPaths) {
  EXPECT_EQ(*posix("/a/b").parent(), posix("/a"));
  EXPECT_FALSE(posix("/").parent().has_value());

  // More components than fit inline, and a chain deep enough that recursion would hurt.
  std::string text;
  // Builds "/d0/d1/.../d19": the root plus 20 names gives 21 components, the last being "d19".
  for (int i = 0; i < 20; ++i) text += "/d" + std::to_string(i);
  const ScanPath twenty = posix(text);
  EXPECT_EQ(path_components(twenty).size(), 21u);
  EXPECT_EQ(path_to_string(twenty), text);
  EXPECT_EQ(path_components(twenty)[20], "d19");

  std::optional<ScanPath> deep = posix("/");
  // Each step makes a child of the previous path, giving 200,000 names below the root, and
  // comparing or destroying the chain must not exhaust the stack.
  for (int i = 0; i < 200000; ++i) deep = *path_child(*deep, "d");
  EXPECT_EQ(path_component_count(*deep), 200001u);
  EXPECT_EQ(*deep, *deep);
  deep.reset();  // releases 200,001 nodes without deep recursion
}

// Eight threads each copy one shared root and make 2,000 children of it, dropping each
// even-numbered child at once, so the shared parent is copied and released concurrently. Each
// thread must end with exactly 1,000 children whose parent equals the root.
TEST(ScanPath, SharedParentsAcrossThreads) {
  const ScanPath root = posix("/shared/dir");
  std::vector<std::thread> threads;
  std::vector<std::vector<ScanPath>> made(8);
  for (int t = 0; t < 8; ++t) {
    // Each thread writes only its own made[t], so the vectors need no lock.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        ScanPath copy = root;
        made[t].push_back(*path_child(copy, fmt::format("f{}", i)));
        if (i % 2 == 0) made[t].pop_back();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& list : made) {
    ASSERT_EQ(list.size(), 1000u);
    for (const ScanPath& path : list) EXPECT_EQ(*path.parent(), root);
  }
}

// quote_path leaves a text bare when its characters need no quoting and wraps it in single quotes
// for spaces or shell-special characters. It switches to $'...' with escapes for control bytes,
// invalid UTF-8, U+FFFD, NEL and invisible or direction-changing characters. Inside plain quotes
// an apostrophe is written \', while inside $'...' backslashes are doubled and an apostrophe stays
// bare.
TEST(QuotePath, NativeTexts) {
  struct Case {
    std::string_view text;
    std::string_view shown;
  };
  const Case cases[] = {
      {"abc.txt", "abc.txt"},
      {"", "''"},
      {"/home/x/a.txt", "/home/x/a.txt"},
      {"/home/a b", "'/home/a b'"},
      {"it's", R"('it\'s')"},
      {"a~b", "a~b"},
      {"a\xCB\x9C"
       "b",
       "'a\xCB\x9C"
       "b'"},  // U+02DC SMALL TILDE
      {"x*y", "'x*y'"},
      {"[1]", "'[1]'"},
      {"a{b}", "'a{b}'"},
      {"a=b", "'a=b'"},
      {"a`b", "'a`b'"},
      {"a\nb", R"($'a\nb')"},
      {R"(C:\a)"
       "\nb",
       R"($'C:\\a\nb')"},
      {"a\tb\rc", R"($'a\tb\rc')"},
      {"\x01x", R"($'\x01x')"},
      {"a\x7F", "$'a\x7F'"},
      {"caf\xE9", R"($'caf\xE9')"},
      {"\xEF\xBF\xBD", "$'\xEF\xBF\xBD'"},  // a real U+FFFD is escaped (shown as itself)
      {"it's\n", R"($'it's\n')"},
      // A direction override or an invisible character would make a name read as another.
      {"invoice\u202Efdp.exe", R"($'invoice\u202efdp.exe')"},
      {"a\u200Bb", R"($'a\u200bb')"},
      {"next\xC2\x85line", R"($'next\u0085line')"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quote_path(c.text), c.shown) << ::testing::PrintToString(std::string(c.text));
  }
  // path_quoted quotes a path's joined text the same way.
  EXPECT_EQ(path_quoted(posix("/tmp/a b")), "'/tmp/a b'");
}

TEST(QuotePath, WindowsTexts) {
  struct Case {
    std::u16string_view text;
    std::string_view shown;
  };
  const Case cases[] = {
      {u"abc.txt", "abc.txt"},
      {u"", "''"},
      {u"C:\\Temp\\a.txt", R"('C:\Temp\a.txt')"},
      {u"C:\\a b", R"('C:\a b')"},
      {u"C:\\a\nb", R"($'C:\\a\nb')"},
      {u"\U0001F600.png", "\xF0\x9F\x98\x80.png"},
      {u"a\xD800"
       "b",
       R"($'a\u00D800b')"},             // high surrogate without a low one
      {u"a\xDC00", R"($'a\u00DC00')"},  // low surrogate alone
      {u"x\xD83D", R"($'x\u00D83D')"},  // high surrogate at the end
      {u"\U0001F600\n", "$'\xF0\x9F\x98\x80\\n'"},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_path(c.text), c.shown);
  // escape_path gives only the escaped body without quotes, here the control unit 0x1F as \x1F.
  EXPECT_EQ(escape_path(std::u16string_view(u"\x1F")), R"(\x1F)");
}

// windows_simplify_verbatim drops the 4-unit "\\?\" prefix only when the drive path left behind is
// accepted as meaning the same. The table expects that to fail for a prefix without a root, UNC
// and volume paths, names ending in a space or dot, "." or "..", ':', '?', '/', a control
// character, a lone surrogate, an overlong name, or a total past 260 units.
TEST(WindowsSimplifyVerbatim, StripsOnlyWhatMeansTheSame) {
  const std::u16string too_long_name(256, u'n');
  // "\\?\C:\" is 7 units; a name filling up to 260 in all.
  const std::u16string fills_260 = u"\\\\?\\C:\\" + std::u16string(253, u'f');
  // 7 + 200 + 1 + 54 = 262 units, past 260 although no single name is long.
  const std::u16string over_260 =
      u"\\\\?\\C:\\" + std::u16string(200, u'f') + u"\\" + std::u16string(54, u'g');
  struct Case {
    std::u16string input;
    bool stripped;
  };
  // Device names decide case by case: "con.txt", "Nul", "lpt1 .log" and "CON." keep the prefix,
  // while "COM1.txt.log", ".con" and "console" lose it.
  const Case cases[] = {
      {u"\\\\?\\C:\\", true},
      {u"\\\\?\\C:\\data\\file.txt", true},
      {u"\\\\?\\c:\\Users\\console", true},
      {u"\\\\?\\C:\\data\\COM1.txt.log", true},
      {u"\\\\?\\C:\\data\\.con", true},
      {fills_260, true},
      {u"\\\\?\\C:\\data\\con.txt", false},
      {u"\\\\?\\C:\\data\\Nul", false},
      {u"\\\\?\\C:\\data\\lpt1 .log", false},
      {u"\\\\?\\C:\\data\\CON.", false},
      {u"\\\\?\\UNC\\server\\share\\x", false},
      {u"\\\\?\\Volume{1234}\\x", false},
      {u"\\\\?\\C:", false},
      {u"\\\\?\\C:\\trailing ", false},
      {u"\\\\?\\C:\\trailing.", false},
      {u"\\\\?\\C:\\a\\.\\b", false},
      {u"\\\\?\\C:\\a\\..\\b", false},
      {u"\\\\?\\C:\\stream:name", false},
      {u"\\\\?\\C:\\what?", false},
      {u"\\\\?\\C:\\a/b", false},
      {u"\\\\?\\C:\\tab\there", false},
      {u"\\\\?\\C:\\bad\xD800", false},
      {u"\\\\?\\C:\\" + too_long_name, false},
      {over_260, false},
      {u"C:\\already\\plain", false},
  };
  for (const Case& c : cases) {
    // A stripped result is the input minus its first 4 units, e.g. "\\?\C:\" becomes "C:\".
    // Otherwise the input comes back unchanged.
    const std::u16string expected = c.stripped ? c.input.substr(4) : c.input;
    EXPECT_EQ(windows_simplify_verbatim(c.input), expected)
        << ::testing::PrintToString(std::string(c.input.begin(), c.input.end()));
  }
}

// path_canonicalize resolves links and ".." against the real filesystem, so results are compared
// with platform::canonical_path of the real folder, since the scratch folder may itself lie below
// a link. A path that does not exist comes back as given.
TEST(PathCanonicalize, ResolvesLinksAndLeavesMissingPathsAlone) {
  namespace fs = std::filesystem;
  const twinsift::testing::ScratchDir scratch("canon");
  const fs::path& dir = scratch.path();
  fs::create_directories(dir / "real" / "sub");
  // "link" points at "real", so "link/sub" must canonicalize to the real folder's "sub".
  fs::create_directory_symlink(dir / "real", dir / "link");
  const std::string real = *platform::canonical_path((dir / "real").string());

  EXPECT_EQ(path_to_string(path_canonicalize(posix((dir / "link" / "sub").string()))),
            real + "/sub");
  EXPECT_EQ(path_to_string(path_canonicalize(posix((dir / "real" / "sub" / "..").string()))), real);
  const ScanPath missing = posix((dir / "missing" / "x").string());
  EXPECT_EQ(path_canonicalize(missing), missing);
  EXPECT_EQ(path_to_string(path_canonicalize(posix("/"))), "/");
}

}  // namespace
}  // namespace twinsift::scanner
