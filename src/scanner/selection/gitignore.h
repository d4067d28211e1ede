// Gitignore: the rules of one gitignore-style file, rooted at that file's folder.
//
// Asked about one path text and whether it is a directory, it answers which rule decides: the
// last rule that matches, as in git. Paths outside the root folder, and the root itself, match
// nothing. Path texts and the root are compared as texts: give both in the same form (absolute
// and canonical for the walker; "/" separators). An empty root takes path texts as already
// relative to the rules' folder.
//
// matched() looks at the path itself only. A walk that never enters an ignored directory needs
// nothing more; to ask about a path whose folders were not visited, use
// matched_path_or_any_parents(), which applies git's rule that nothing below an ignored folder
// can be re-included.
//
// Values are immutable once built; any number of threads may ask at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "scanner/selection/gitignore_glob.h"

namespace twinsift::scanner {

enum class IgnoreMatch : std::uint8_t {
  kNone,       // no rule matches
  kIgnore,     // the deciding rule ignores the path
  kWhitelist,  // the deciding rule is a negation ("!..."): the path is kept
};

struct GitignoreLoad;

class Gitignore {
 public:
  // No rules: everything answers kNone.
  Gitignore() = default;

  IgnoreMatch matched(std::string_view path, bool is_dir) const;
  // kIgnore when one of the path's folders below the root is ignored (they are taken as
  // directories), else matched().
  IgnoreMatch matched_path_or_any_parents(std::string_view path, bool is_dir) const;

  // The root as given, without trailing "/" (the file-system root stays "/").
  std::string_view root() const;
  std::size_t rule_count() const { return rules_.size(); }
  bool empty() const { return rules_.empty(); }

 private:
  friend GitignoreLoad gitignore_from_text(std::string_view root, std::string_view text);

  struct Rule {
    GitignoreGlob glob;
    bool negated;
  };
  std::optional<std::string_view> relative_to_root(std::string_view path) const;
  IgnoreMatch matched_relative(std::string_view relative_path, bool is_dir) const;

  // The root followed by one "/" ("/" for the file-system root, "" for an empty root): a path
  // is inside when it starts with this and goes on.
  std::string root_prefix_;
  std::vector<Rule> rules_;
};

// A matcher and what went wrong while building it.
struct GitignoreLoad {
  Gitignore matcher;  // holds every rule that could be read, also when `status` is an error
  // Ok, or one error telling every problem, in file order: the file could not be read (with the
  // system's error number), or "line N: ..." for a line that is not valid UTF-8 or holds a
  // pattern git would never match (unclosed "[", unknown "[:class:]", a lone trailing "\").
  // Such lines are left out; the other lines still count.
  Result<void> status;
};

// From the content of an ignore file. A UTF-8 byte-order mark, "\r\n" line ends, blank lines
// and "#" comments are taken as git takes them.
GitignoreLoad gitignore_from_text(std::string_view root, std::string_view text);

// Reads `file_path` through the platform layer. An unreadable file gives no rules and the
// system's error text.
GitignoreLoad gitignore_from_file(std::string_view root, std::string_view file_path);

}  // namespace twinsift::scanner
