// PathSelector: which files a scan takes and which directories it enters.
//
// Built once per scan from the user's three pattern lists; then read-only, so any number of
// threads may ask it at once. Copies share the compiled expressions and the base path.
//
// Patterns match path texts (path_to_display_string in the selector's style). Relative paths are
// taken against the base directory, and path patterns that are not absolute are anchored to it:
// "src/.*" with the base "/work" only covers "/work/src/...". Anchored patterns match
// case-sensitively whatever the settings ask.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"
#include "scanner/paths/path.h"
#include "scanner/selection/pattern.h"
#include "scanner/selection/pattern_set.h"

namespace twinsift::scanner {

// What the selector takes from the scan settings.
struct PatternSettings {
  std::vector<std::string> include_names;  // matched against file names; empty: any
  std::vector<std::string> include_paths;  // matched against whole paths; empty: any
  std::vector<std::string> exclude_paths;  // empty: nothing excluded
  bool regex_patterns = true;              // regular expressions; else globs
  bool case_insensitive = false;
};

class PathSelector {
 public:
  // Whether the file is part of the scan: its name matches an include name, its path an
  // include path, and no exclusion matches its path.
  bool is_file_selected(const ScanPath& path) const;
  // Whether anything below the directory can be selected. Include paths are judged by their
  // literal prefixes only; an exclusion matching a leading part of the directory's text (with
  // a separator appended) cuts off the directory as a whole.
  bool may_enter_dir(const ScanPath& path) const;

  const ScanPath& base() const { return base_; }
  PathStyle style() const { return style_; }
  const std::vector<CompiledPattern>& include_names() const { return include_names_.patterns(); }
  // The path lists as matched: anchored to the base where relative.
  const std::vector<CompiledPattern>& include_paths() const { return include_paths_.patterns(); }
  const std::vector<CompiledPattern>& exclude_paths() const { return exclude_paths_.patterns(); }

 private:
  PathSelector(ScanPath base, PathStyle style) : base_(std::move(base)), style_(style) {}
  ScanPath absolute(const ScanPath& path) const;

  ScanPath base_;
  PathStyle style_;
  PatternSet include_names_;
  PatternSet include_paths_;
  PatternSet exclude_paths_;

  friend Result<PathSelector, PatternError> new_path_selector(const PatternSettings& settings,
                                                              ScanPath base, PathStyle style);
};

// The error is that of the first failing pattern, lists taken in the order include names,
// include paths, exclude paths.
Result<PathSelector, PatternError> new_path_selector(const PatternSettings& settings, ScanPath base,
                                                     PathStyle style = kNativePathStyle);

// `pattern` unchanged when its source is absolute in `style` (or begins with "**"); else the
// case-sensitive pattern of the base's text, a separator, then the source.
Result<CompiledPattern, PatternError> anchor_to_base(const CompiledPattern& pattern,
                                                     const ScanPath& base, PathStyle style);

// Each path resolved against `base_dir` (absolute ones unchanged), in order.
std::vector<ScanPath> resolve_input_paths(const std::vector<ScanPath>& paths,
                                          const ScanPath& base_dir,
                                          PathStyle style = kNativePathStyle);

}  // namespace twinsift::scanner
