// Canonical paths: the native form through the file system, and the Windows rule for when a
// final path name may drop its verbatim prefix.
#include <array>
#include <string_view>

#include "platform/filesystem.h"
#include "scanner/paths/path.h"

namespace twinsift::scanner {
namespace {

// is_plain_name refuses names longer than this.
constexpr std::size_t kMaxNameUnits = 255;
// A final name longer than this is returned with its verbatim prefix kept.
constexpr std::size_t kMaxPathUnits = 260;

bool is_ascii_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

char16_t ascii_upper(char16_t c) { return c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c; }

// Example: "com1.txt" trims to the stem "com1" and "nul .x" trims to "nul", and both match in any
// letter case. ".aux" keeps its leading dot as part of the stem, so it does not match.
bool is_reserved_device_name(std::u16string_view name) {
  static constexpr std::array<std::u16string_view, 22> kReserved = {
      u"AUX",  u"NUL",  u"PRN",  u"CON",  u"COM1", u"COM2", u"COM3", u"COM4",
      u"COM5", u"COM6", u"COM7", u"COM8", u"COM9", u"LPT1", u"LPT2", u"LPT3",
      u"LPT4", u"LPT5", u"LPT6", u"LPT7", u"LPT8", u"LPT9"};
  std::u16string_view stem = name;
  const std::size_t last_dot = name.rfind(u'.');
  if (last_dot != std::u16string_view::npos && last_dot != 0) stem = name.substr(0, last_dot);
  while (!stem.empty() && (stem.back() == u'.' || stem.back() == u' ')) stem.remove_suffix(1);
  // No reserved name is longer than four units, so a longer stem is rejected without the loop.
  if (stem.size() > 4) return false;
  for (const std::u16string_view reserved : kReserved) {
    if (reserved.size() != stem.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < stem.size() && same; ++i)
      same = ascii_upper(stem[i]) == reserved[i];
    if (same) return true;
  }
  return false;
}

bool is_plain_name(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxNameUnits) return false;
  if (name.back() == u' ' || name.back() == u'.') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (c < 0x20) return false;
    // Control characters, the listed punctuation and both separators are refused, as are unpaired
    // surrogates. A valid surrogate pair is stepped over as one character.
    if (std::u16string_view(u"\"*/:<>?\\|").find(c) != std::u16string_view::npos) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return !is_reserved_device_name(name);
}

}  // namespace

std::u16string windows_simplify_verbatim(std::u16string_view final_name) {
  // The original text is returned unchanged whenever any check fails.
  const std::u16string original(final_name);
  if (final_name.size() > kMaxPathUnits) return original;
  // A verbatim drive prefix "\\?\X:", then the root, then plain names.
  if (final_name.size() < 6 || final_name.substr(0, 4) != u"\\\\?\\" ||
      !is_ascii_letter(final_name[4]) || final_name[5] != u':') {
    return original;
  }
  std::u16string_view rest = final_name.substr(6);
  // Without its root, "C:" would name the current folder of the drive, not the drive's root.
  if (rest.empty() || rest[0] != u'\\') return original;
  while (!rest.empty()) {
    const std::size_t end = rest.find(u'\\');
    const std::u16string_view piece = rest.substr(0, end);
    rest.remove_prefix(end == std::u16string_view::npos ? rest.size() : end + 1);
    if (piece.empty()) continue;  // the root, or doubled separators
    if (!is_plain_name(piece)) return original;
  }
  // Dropping the four prefix units turns "\\?\D:\data\x.txt" into "D:\data\x.txt"; "\\?\D:\aux"
  // stays as given because of the reserved name.
  return original.substr(4);
}

ScanPath path_canonicalize(const ScanPath& path) {
  Result<std::string> canonical = platform::canonical_path(path_to_string(path));
  // When the file system fails, the input comes back unchanged. Rebuilding in the native style can
  // also fail on a name that is not valid UTF-8, and the input is kept then as well.
  if (!canonical) return path;
  Result<ScanPath> rebuilt = path_new(std::move(*canonical));
  return rebuilt ? std::move(*rebuilt) : path;
}

}  // namespace twinsift::scanner
