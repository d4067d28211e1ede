// ScanPath: the scan engine's path value.
//
// A path is a chain of components, each holding one name and a shared link to the path of its
// parent, so the entries of a directory share one copy of the directory's path. Values are
// immutable and their links are reference-counted atomically: build them on one thread, compare,
// hash and drop them on any other without locks.
//
// A name is stored as UTF-8 followed by one 0 byte. Names that are not valid UTF-8 or that hold a
// 0 byte cannot be stored; the builders answer an Error for them.
//
// Texts are parsed and written in a path style (path_style.h).
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "scanner/hashing/hasher.h"
#include "scanner/paths/path_style.h"

namespace twinsift::scanner {

// A moved-from ScanPath holds nothing: it may only be assigned to or dropped.
class ScanPath {
 public:
  ScanPath(const ScanPath& other) noexcept;
  ScanPath(ScanPath&& other) noexcept;
  ScanPath& operator=(const ScanPath& other) noexcept;
  ScanPath& operator=(ScanPath&& other) noexcept;
  ~ScanPath();

  // The last component's name, without its terminating 0.
  std::string_view name() const;
  // Length of the stored name, terminating 0 included.
  std::size_t stored_name_size() const { return name().size() + 1; }
  bool has_parent() const;
  std::optional<ScanPath> parent() const;

  // Same names in the same order.
  friend bool operator==(const ScanPath& a, const ScanPath& b);
  // The order of path_cmp.
  friend std::strong_ordering operator<=>(const ScanPath& a, const ScanPath& b);

 private:
  struct Node;
  explicit ScanPath(const Node* node) : node_(node) {}
  const Node* node_;

  friend class ScanPathBuilder;
  friend class PathComponents;
  friend std::size_t path_component_count(const ScanPath& path);
  friend bool path_is_prefix_of(const ScanPath& a, const ScanPath& b);
  friend void path_hash(const ScanPath& path, MetroState& state);
};

// The names of a path, first component first. Up to 16 names live inline.
class PathComponents {
 public:
  explicit PathComponents(const ScanPath& path);
  std::size_t size() const { return size_; }
  std::string_view operator[](std::size_t index) const { return data()[index]; }
  const std::string_view* begin() const { return data(); }
  const std::string_view* end() const { return data() + size_; }

 private:
  const std::string_view* data() const { return size_ <= kInline ? inline_.data() : heap_.data(); }
  static constexpr std::size_t kInline = 16;
  std::size_t size_;
  std::array<std::string_view, kInline> inline_;
  std::vector<std::string_view> heap_;
};

// Building from texts. All three run the same construction; they differ only in how they take
// the text.
Result<ScanPath> path_new(std::string&& text, PathStyle style = kNativePathStyle);
Result<ScanPath> path_from_std(const std::string& text, PathStyle style = kNativePathStyle);
Result<ScanPath> path_from_str(std::string_view text, PathStyle style = kNativePathStyle);

// The stored form of one component's name: its UTF-8 bytes and a terminating 0.
Result<std::string> path_name_from_str(std::string_view name);

// `directory` with one more component named `name` (a single directory entry's name).
Result<ScanPath> path_child(const ScanPath& directory, std::string_view name);

bool path_is_absolute(const ScanPath& path, PathStyle style = kNativePathStyle);

// `other` must be relative; an absolute one is a programming error and stops the process.
ScanPath path_join(const ScanPath& base, const ScanPath& other, PathStyle style = kNativePathStyle);
// `other` itself when it is absolute, else path_join.
ScanPath path_resolve(const ScanPath& base, ScanPath other, PathStyle style = kNativePathStyle);

inline PathComponents path_components(const ScanPath& path) { return PathComponents(path); }
std::size_t path_component_count(const ScanPath& path);

// Whether `a` equals `b` or is one of its ancestors, by exact name bytes.
bool path_is_prefix_of(const ScanPath& a, const ScanPath& b);

// Fewer components order first; paths of equal length order by their names, first component
// first, as unsigned bytes.
std::strong_ordering path_cmp(const ScanPath& a, const ScanPath& b);

void path_hash(const ScanPath& path, MetroState& state);
FileHash path_hash128(const ScanPath& path);

// The text for file-system calls.
std::string path_to_string(const ScanPath& path, PathStyle style = kNativePathStyle);
// The text that patterns match and that records carry; names are valid UTF-8, so it equals
// path_to_string.
std::string path_to_display_string(const ScanPath& path, PathStyle style = kNativePathStyle);

// The display form of a system path text in messages: unchanged, 'in single quotes' (an empty
// text as ''), or $'...' with escapes. Native texts are bytes (any invalid UTF-8 byte shows as
// \xHH); Windows texts are UTF-16 code units (an unpaired surrogate shows as \u00D800). A
// direction override, a C1 control or an invisible format character is escaped as in
// base/visible_text.h (\u202e), so that no name reads as another.
std::string quote_path(std::string_view system_path);
std::string quote_path(std::u16string_view windows_path);
std::string escape_path(std::string_view system_path);
std::string escape_path(std::u16string_view windows_path);
std::string path_quoted(const ScanPath& path);

// The path with links, "." and ".." resolved by the file system; the path unchanged when that
// fails (the path does not exist, access is denied). Never fails.
ScanPath path_canonicalize(const ScanPath& path);

// The Windows rule for a final path name "\\?\C:\..." as the system answers it: without its
// verbatim prefix when the rest is an ordinary drive path that means the same without it, else
// unchanged.
std::u16string windows_simplify_verbatim(std::u16string_view final_name);

}  // namespace twinsift::scanner
