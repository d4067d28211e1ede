/*
 * Splits path texts into the component names a ScanPath stores, and joins such names back into
 * text, in Windows or POSIX style. A split yields a prefix name (Windows only), then a root name,
 * then the remaining pieces. Empty pieces and "." are dropped, except for one leading "." in a
 * relative text. Joining reverses this: a prefix or root name restarts the text. The returned
 * views point into the input text or into the constant root names, so the input must outlive them.
 */
#include "scanner/paths/path_text.h"

#include <optional>

namespace twinsift::scanner {
namespace {

// Roots are components of their own, so split and join agree on them and path_is_absolute can test
// the first name.
constexpr std::string_view kWindowsRoot = "\\";
constexpr std::string_view kPosixRoot = "/";
constexpr std::string_view kCurrentDir = ".";

bool is_windows_separator(char c) { return c == '\\' || c == '/'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_drive(std::string_view text) {
  return text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':';
}

enum class PrefixKind { kVerbatim, kVerbatimUnc, kVerbatimDisk, kDevice, kUnc, kDisk };

struct WindowsPrefix {
  PrefixKind kind;
  // The number of characters the prefix spans; all of them are kept as one name.
  std::size_t length;

  bool verbatim() const {
    return kind == PrefixKind::kVerbatim || kind == PrefixKind::kVerbatimUnc ||
           kind == PrefixKind::kVerbatimDisk;
  }
  // Share and device prefixes stand for a root even when no separator follows them.
  bool implies_root() const { return kind == PrefixKind::kUnc || kind == PrefixKind::kDevice; }
};

// The text up to the next separator; `rest` becomes what follows that separator.
std::string_view next_piece(std::string_view& rest, bool verbatim) {
  // In a verbatim text only '\' separates; otherwise '/' separates as well. With no separator
  // left, the whole rest is the piece and rest becomes empty.
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (verbatim ? rest[i] == '\\' : is_windows_separator(rest[i])) {
      const std::string_view piece = rest.substr(0, i);
      rest.remove_prefix(i + 1);
      return piece;
    }
  }
  const std::string_view piece = rest;
  rest = {};
  return piece;
}

// Either separator matches at the given positions, except that a verbatim "\\?\" must be
// written with backslashes: with a "/" in it the text means something else.
bool separator_at(std::string_view text, std::size_t at) {
  return at < text.size() && is_windows_separator(text[at]);
}

std::optional<WindowsPrefix> parse_windows_prefix(std::string_view text) {
  if (separator_at(text, 0) && separator_at(text, 1)) {
    if (text.size() >= 4 && text.substr(0, 4) == "\\\\?\\") {
      std::string_view rest = text.substr(4);
      // Example: "\\?\UNC\srv\sh\x" gives a length of 8 + 3 + 1 + 2 = 14, so the prefix is
      // "\\?\UNC\srv\sh".
      if (rest.size() >= 4 && rest.substr(0, 3) == "UNC" && is_windows_separator(rest[3])) {
        rest.remove_prefix(4);
        const std::string_view server = next_piece(rest, true);
        const std::string_view share = next_piece(rest, true);
        return WindowsPrefix{PrefixKind::kVerbatimUnc,
                             8 + server.size() + (share.empty() ? 0 : 1 + share.size())};
      }
      // The prefix is "\\?\C:" (length 6) only when nothing or a backslash follows the drive.
      if (is_drive(rest) && (rest.size() == 2 || rest[2] == '\\')) {
        return WindowsPrefix{PrefixKind::kVerbatimDisk, 6};
      }
      // Any other verbatim text keeps its first piece in the prefix; for example, "\\?\pipe\x" has
      // the prefix "\\?\pipe".
      return WindowsPrefix{PrefixKind::kVerbatim, 4 + next_piece(rest, true).size()};
    }
    // Example: "\\.\COM1\x" gives a length of 4 + 4 = 8.
    if (text.size() >= 4 && text[2] == '.' && separator_at(text, 3)) {
      std::string_view rest = text.substr(4);
      return WindowsPrefix{PrefixKind::kDevice, 4 + next_piece(rest, false).size()};
    }
    std::string_view rest = text.substr(2);
    const std::string_view server = next_piece(rest, false);
    const std::string_view share = next_piece(rest, false);
    // Example: "\\srv\sh\dir" gives 2 + 3 + 1 + 2 = 8, so the prefix is "\\srv\sh". Without both a
    // server and a share there is no prefix.
    if (!server.empty() && !share.empty()) {
      return WindowsPrefix{PrefixKind::kUnc, 2 + server.size() + 1 + share.size()};
    }
    return std::nullopt;
  }
  // A drive alone is the prefix, length 2, so "C:a" becomes the prefix plus the name "a" with no
  // root.
  if (is_drive(text)) return WindowsPrefix{PrefixKind::kDisk, 2};
  return std::nullopt;
}

std::vector<std::string_view> split_windows(std::string_view text) {
  std::vector<std::string_view> names;
  const std::optional<WindowsPrefix> prefix = parse_windows_prefix(text);
  const bool verbatim = prefix && prefix->verbatim();
  std::string_view rest = text;
  if (prefix) {
    names.push_back(text.substr(0, prefix->length));
    rest.remove_prefix(prefix->length);
  }

  const bool explicit_root = !rest.empty() && is_windows_separator(rest[0]);
  const bool has_root = explicit_root || (prefix && prefix->implies_root());
  if (has_root) names.push_back(kWindowsRoot);
  if (explicit_root) rest.remove_prefix(1);

  const auto is_separator = [verbatim](char c) {
    return verbatim ? c == '\\' : is_windows_separator(c);
  };
  // Only a relative text keeps a leading ".", and only once.
  if (!has_root && !rest.empty() && rest[0] == '.' && (rest.size() == 1 || is_separator(rest[1]))) {
    names.push_back(kCurrentDir);
    rest.remove_prefix(1);
  }

  while (!rest.empty()) {
    const std::string_view piece = next_piece(rest, verbatim);
    if (piece.empty()) continue;
    // Inside a verbatim text "." is an ordinary name. ".." is kept as a name in both cases.
    if (piece == "." && !verbatim) continue;
    names.push_back(piece);
  }
  // Example: "" and "." both give ["."], and "C:\a\.\b" gives ["C:", "\", "a", "b"].
  if (names.empty()) names.push_back(kCurrentDir);
  return names;
}

std::vector<std::string_view> split_posix(std::string_view text) {
  std::vector<std::string_view> names;
  std::string_view rest = text;
  // The "/" is not removed, so the loop first meets an empty piece and skips it. Example: "/a//b/"
  // gives ["/", "a", "b"].
  if (!rest.empty() && rest[0] == '/') {
    names.push_back(kPosixRoot);
  } else if (!rest.empty() && rest[0] == '.' && (rest.size() == 1 || rest[1] == '/')) {
    names.push_back(kCurrentDir);
    rest.remove_prefix(1);
  }
  while (!rest.empty()) {
    const std::size_t end = rest.find('/');
    const std::string_view piece = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (piece.empty() || piece == ".") continue;
    names.push_back(piece);
  }
  if (names.empty()) names.push_back(kCurrentDir);
  return names;
}

// A name that, pushed onto a path text, replaces it: a drive or any of the "\\" prefixes.
bool is_windows_prefix_name(std::string_view name) {
  return (name.size() == 2 && is_drive(name)) ||
         (name.size() >= 2 && is_windows_separator(name[0]) && is_windows_separator(name[1]));
}

std::string join_windows(std::span<const std::string_view> names, std::size_t reserve) {
  std::string text;
  text.reserve(reserve);
  std::size_t prefix_length = 0;
  bool verbatim = false;
  // Text length before each normal name still in the text, so that ".." in a verbatim text can
  // take the last one back out.
  std::vector<std::size_t> normal_name_starts;

  for (const std::string_view name : names) {
    if (is_windows_prefix_name(name)) {
      text.assign(name);
      prefix_length = text.size();
      verbatim = name.substr(0, 4) == "\\\\?\\";
      normal_name_starts.clear();
    } else if (name == kWindowsRoot) {
      // The root replaces everything after the prefix; with no prefix, the text starts over at
      // "\".
      text.resize(prefix_length);
      text += kWindowsRoot;
      normal_name_starts.clear();
    } else if (verbatim && name == ".") {
      // "." means nothing in a verbatim text
    } else if (verbatim && name == "..") {
      // ".." removes the last normal name and its separator; with no such name left, it is
      // ignored. Example: ["\\?\C:", "\", "a", "..", "b"] yields "\\?\C:\b".
      if (!normal_name_starts.empty()) {
        text.resize(normal_name_starts.back());
        normal_name_starts.pop_back();
      }
    } else {
      const std::size_t start = text.size();
      // No separator follows a bare drive, so ["C:", "a"] joins as "C:a", not "C:\a".
      const bool needs_separator = !text.empty() && !is_windows_separator(text.back()) &&
                                   !(text.size() == 2 && is_drive(text));
      if (needs_separator) text += '\\';
      text += name;
      if (name != "." && name != "..") {
        normal_name_starts.push_back(start);
      } else {
        normal_name_starts.clear();
      }
    }
  }
  return text;
}

std::string join_posix(std::span<const std::string_view> names, std::size_t reserve) {
  std::string text;
  text.reserve(reserve);
  for (const std::string_view name : names) {
    // "/" restarts the text, and other names are separated by one "/". For example, ["/", "a",
    // "b"] gives "/a/b" and [".", "x"] gives "./x".
    if (name == kPosixRoot) {
      // Cleared and appended rather than assigned: with assign() inlined at -O3, GCC 12 reports
      // an overlap that cannot happen (-Wrestrict, a known false positive).
      text.clear();
      text += kPosixRoot;
      continue;
    }
    if (!text.empty() && text.back() != '/') text += '/';
    text += name;
  }
  return text;
}

}  // namespace

std::vector<std::string_view> split_path_text(std::string_view text, PathStyle style) {
  return style == PathStyle::kWindows ? split_windows(text) : split_posix(text);
}

std::string join_path_names(std::span<const std::string_view> names, PathStyle style,
                            std::size_t reserve) {
  return style == PathStyle::kWindows ? join_windows(names, reserve) : join_posix(names, reserve);
}

std::string_view root_name(PathStyle style) {
  return style == PathStyle::kWindows ? kWindowsRoot : kPosixRoot;
}

}  // namespace twinsift::scanner
