/*
 * Builds a Gitignore from the text of an ignore file and answers which of its rules decides a
 * path. gitignore_from_text splits the text into lines, drops comments, blank lines and lines that
 * fail, and stores a glob with a negation flag for each remaining line. Problems collects every
 * failing line into one error status, and a load with problems still keeps its other rules.
 * Matching turns a path into text relative to the root prefix and tries the rules from the last
 * one back.
 */
#include "scanner/selection/gitignore.h"

#include <fmt/format.h>

#include <utility>

#include "base/utf8.h"
#include "platform/filesystem.h"

namespace twinsift::scanner {
namespace {

// A broken file would otherwise fill a warn line with one entry per line.
constexpr std::size_t kMaxReportedProblems = 10;

// Counts every problem but keeps the text of the first ten only; 13 problems give ten texts, then
// "; and 3 more".
class Problems {
 public:
  void add(std::string problem) {
    if (count_++ < kMaxReportedProblems) {
      if (!text_.empty()) text_ += "; ";
      text_ += problem;
    }
  }
  // Ok without problems, else one error telling them.
  Result<void> status() const {
    if (count_ == 0) return {};
    if (count_ <= kMaxReportedProblems) return plain_error(text_);
    return plain_error(fmt::format("{}; and {} more", text_, count_ - kMaxReportedProblems));
  }

 private:
  std::string text_;
  std::size_t count_ = 0;
};

// Trailing spaces go unless a backslash keeps them; the backslash itself stays for the pattern
// to read as an escape.
std::string_view trim_trailing_spaces(std::string_view line) {
  // `keep` is the end of the last character that is not a space, with an escaped pair counted
  // whole. For example, a, backslash, space, space gives a, backslash, space.
  std::size_t keep = 0;
  for (std::size_t at = 0; at < line.size();) {
    if (line[at] == '\\' && at + 1 < line.size()) {
      at += 2;
      keep = at;
    } else if (line[at] == ' ') {
      ++at;
    } else {
      keep = ++at;
    }
  }
  return line.substr(0, keep);
}

}  // namespace

std::string_view Gitignore::root() const {
  // Both "" and "/" have size 1 or less and are returned as they are.
  if (root_prefix_.size() <= 1) return root_prefix_;
  return std::string_view(root_prefix_).substr(0, root_prefix_.size() - 1);
}

std::optional<std::string_view> Gitignore::relative_to_root(std::string_view path) const {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.size() <= root_prefix_.size() || !path.starts_with(root_prefix_)) return std::nullopt;
  return path.substr(root_prefix_.size());
}

IgnoreMatch Gitignore::matched_relative(std::string_view relative_path, bool is_dir) const {
  // The glob receives both the whole relative path and its last component.
  const std::size_t slash = relative_path.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? relative_path : relative_path.substr(slash + 1);
  // From the last rule back: the first match found is the one that decides.
  for (auto rule = rules_.rbegin(); rule != rules_.rend(); ++rule) {
    // A rule that matches only directories never decides for a file.
    if (rule->glob.dir_only() && !is_dir) continue;
    if (rule->glob.matches(relative_path, name)) {
      return rule->negated ? IgnoreMatch::kWhitelist : IgnoreMatch::kIgnore;
    }
  }
  return IgnoreMatch::kNone;
}

IgnoreMatch Gitignore::matched(std::string_view path, bool is_dir) const {
  if (rules_.empty()) return IgnoreMatch::kNone;
  const std::optional<std::string_view> relative = relative_to_root(path);
  if (!relative) return IgnoreMatch::kNone;
  return matched_relative(*relative, is_dir);
}

IgnoreMatch Gitignore::matched_path_or_any_parents(std::string_view path, bool is_dir) const {
  if (rules_.empty()) return IgnoreMatch::kNone;
  const std::optional<std::string_view> relative = relative_to_root(path);
  if (!relative) return IgnoreMatch::kNone;
  // Top folder first, as a walk would meet them.
  for (std::size_t slash = relative->find('/'); slash != std::string_view::npos;
       slash = relative->find('/', slash + 1)) {
    if (matched_relative(relative->substr(0, slash), true) == IgnoreMatch::kIgnore) {
      return IgnoreMatch::kIgnore;
    }
  }
  return matched_relative(*relative, is_dir);
}

GitignoreLoad gitignore_from_text(std::string_view root, std::string_view text) {
  GitignoreLoad load;
  Gitignore& matcher = load.matcher;
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  matcher.root_prefix_ = root;
  if (!root.empty() && root != "/") matcher.root_prefix_ += '/';

  // Only a byte-order mark at the very start of the text is removed.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Problems problems;
  std::size_t line_number = 0;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // Text ending in "\n" ends the loop without an extra empty line.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    ++line_number;

    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!base::is_valid_utf8(line)) {
      problems.add(fmt::format("line {}: not valid UTF-8", line_number));
      continue;
    }
    // Tested before trimming, so only a "#" in the first column makes a comment.
    if (line.starts_with('#')) continue;
    line = trim_trailing_spaces(line);
    const bool negated = line.starts_with('!');
    if (negated) line.remove_prefix(1);
    // A lone "!" is empty after the prefix is removed and is skipped like a blank line.
    if (line.empty()) continue;

    Result<GitignoreGlob> glob = GitignoreGlob::create(line);
    if (!glob.ok()) {
      problems.add(fmt::format("line {}: {}", line_number, glob.error().message));
      continue;
    }
    matcher.rules_.push_back({std::move(*glob), negated});
  }
  load.status = problems.status();
  return load;
}

GitignoreLoad gitignore_from_file(std::string_view root, std::string_view file_path) {
  const Result<std::string> content = platform::read_file(file_path);
  if (!content.ok()) {
    // The matcher gets the root but no rules, and the read error replaces the status.
    GitignoreLoad load = gitignore_from_text(root, {});
    load.status = content.error();
    return load;
  }
  return gitignore_from_text(root, *content);
}

}  // namespace twinsift::scanner
