/*
 * Decides which files a scan reports and which folders it descends into, using three pattern sets:
 * names to include, paths to include and paths to exclude. new_path_selector compiles the three
 * lists, then prefixes each relative path pattern with the base folder's display text. Path
 * patterns can then be tested against absolute display strings. is_file_selected needs a name
 * match and a path match whenever those sets are non-empty, and rejects any excluded path.
 * may_enter_dir prunes folders with prefix tests on the folder's text plus a trailing separator.
 */
#include "scanner/selection/path_selector.h"

#include <algorithm>
#include <string_view>

#include "base/utf8.h"
#include "scanner/paths/path_text.h"

namespace twinsift::scanner {
namespace {

char separator(PathStyle style) { return style == PathStyle::kWindows ? '\\' : '/'; }

std::string with_trailing_separator(std::string text, PathStyle style) {
  if (!text.ends_with(separator(style))) text.push_back(separator(style));
  return text;
}

// The last component's name; empty for ".", "..", a root or a drive, which name no file.
std::string_view file_name(const ScanPath& path, PathStyle style) {
  const std::string_view name = path.name();
  if (name == "." || name == ".." || name == "/" || name == root_name(style)) return {};
  // An absolute path without a parent is a root or a drive, which names no file.
  if (!path.has_parent() && path_is_absolute(path, style)) return {};
  return name;
}

Result<std::vector<CompiledPattern>, PatternError> anchor_all(std::vector<CompiledPattern> patterns,
                                                              const ScanPath& base,
                                                              PathStyle style) {
  for (CompiledPattern& pattern : patterns) {
    Result<CompiledPattern, PatternError> anchored = anchor_to_base(pattern, base, style);
    // The first pattern that fails to anchor aborts the whole list.
    if (!anchored) return anchored.error();
    pattern = std::move(*anchored);
  }
  return patterns;
}

}  // namespace

Result<CompiledPattern, PatternError> anchor_to_base(const CompiledPattern& pattern,
                                                     const ScanPath& base, PathStyle style) {
  // Sources starting with "**" already match at any depth, and absolute sources already name their
  // place, so both are kept unchanged.
  if (pattern.source.starts_with("**")) return pattern;
  // A source holding a 0 character is no path at all; it counts as relative.
  const Result<ScanPath> as_path = path_from_str(pattern.source, style);
  if (as_path.ok() && path_is_absolute(*as_path, style)) return pattern;

  std::string base_text;
  const std::string display = path_to_display_string(base, style);
  // Each code point that decodes as the replacement character is written as a single "?". All
  // other characters are copied byte for byte.
  for (std::size_t at = 0; at < display.size();) {
    const base::Utf8Unit unit = base::decode_utf8(display, at);
    if (unit.code_point == base::kReplacementCharacter) {
      base_text.push_back('?');
    } else {
      base_text.append(display, at, unit.length);
    }
    at += unit.length;
  }
  Result<CompiledPattern, PatternError> literal =
      pattern_from_literal(with_trailing_separator(std::move(base_text), style));
  if (!literal) return literal.error();
  return pattern_concat(*literal, pattern);
}

Result<PathSelector, PatternError> new_path_selector(const PatternSettings& settings, ScanPath base,
                                                     PathStyle style) {
  auto compile = [&](const std::vector<std::string>& texts) {
    // All three lists share the regex and case settings.
    return compile_patterns(texts, settings.regex_patterns, settings.case_insensitive, style);
  };
  // Name patterns are left unanchored because they are tested against a file's last name only.
  auto include_names = compile(settings.include_names);
  if (!include_names) return include_names.error();
  auto include_paths = compile(settings.include_paths);
  if (!include_paths) return include_paths.error();
  auto exclude_paths = compile(settings.exclude_paths);
  if (!exclude_paths) return exclude_paths.error();

  auto anchored_includes = anchor_all(std::move(*include_paths), base, style);
  if (!anchored_includes) return anchored_includes.error();
  auto anchored_excludes = anchor_all(std::move(*exclude_paths), base, style);
  if (!anchored_excludes) return anchored_excludes.error();

  PathSelector selector(std::move(base), style);
  selector.include_names_ = PatternSet::create(std::move(*include_names));
  selector.include_paths_ = PatternSet::create(std::move(*anchored_includes));
  selector.exclude_paths_ = PatternSet::create(std::move(*anchored_excludes));
  return selector;
}

ScanPath PathSelector::absolute(const ScanPath& path) const {
  return path_resolve(base_, path, style_);
}

bool PathSelector::is_file_selected(const ScanPath& path) const {
  // With no patterns at all, every file passes without its path being resolved.
  if (include_names_.empty() && include_paths_.empty() && exclude_paths_.empty()) return true;
  const ScanPath full = absolute(path);
  // For a root or "..", the name is empty, so a non-empty include_names set is tested against "".
  const std::string_view name = file_name(full, style_);
  const std::string text = path_to_display_string(full, style_);
  if (!include_names_.empty() && !include_names_.any_matches(name)) return false;
  if (!include_paths_.empty() && !include_paths_.any_matches(text)) return false;
  return !exclude_paths_.any_matches(text);
}

bool PathSelector::may_enter_dir(const ScanPath& path) const {
  // include_names play no part here: a folder's name says nothing about which files lie below it.
  if (include_paths_.empty() && exclude_paths_.empty()) return true;
  const std::string text =
      with_trailing_separator(path_to_display_string(absolute(path), style_), style_);
  // A folder is kept only if some include pattern could still match a path beginning with its
  // text. It is dropped if any exclude pattern matches a leading part of that text.
  if (!include_paths_.empty() &&
      std::ranges::none_of(include_paths(), [&](const CompiledPattern& pattern) {
        return prefix_may_match(pattern.anchored, text);
      })) {
    return false;
  }
  return std::ranges::none_of(exclude_paths(), [&](const CompiledPattern& pattern) {
    return pattern.matches_leading_part(text);
  });
}

std::vector<ScanPath> resolve_input_paths(const std::vector<ScanPath>& paths,
                                          const ScanPath& base_dir, PathStyle style) {
  std::vector<ScanPath> resolved;
  resolved.reserve(paths.size());
  // Each input is resolved against base_dir on its own, and the input order is kept.
  for (const ScanPath& path : paths) resolved.push_back(path_resolve(base_dir, path, style));
  return resolved;
}

}  // namespace twinsift::scanner
