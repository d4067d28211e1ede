// GitignoreGlob: the compiled path pattern of one gitignore rule.
//
// Takes a rule's text once the ignore file's own syntax ("#", "!", trailing spaces) is gone and
// answers whether a path below the rules' folder matches it:
// - "\" makes the next character literal;
// - a trailing "/" restricts the rule to directories (the caller checks that, see dir_only());
// - a "/" at the start or in the middle anchors the pattern to the rules' folder; without one it
//   is tried on the last name of the path only, at any depth;
// - "*" matches any run of characters within one name, "?" one character, "[...]" one character
//   of a class (ranges, "!" or "^" negation, POSIX "[:name:]" classes over ASCII);
// - a "**" name matches zero or more whole names; a trailing "/**" one or more; other runs of
//   asterisks are a plain "*".
// Characters are UTF-8 code points, so "?" and "[é-ë]" mean what the user sees rather than
// bytes (git itself compares bytes); a byte that is not valid UTF-8 counts as one character.
//
// Values are immutable; matches() allocates nothing and may run on any number of threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace twinsift::scanner {

class GitignoreGlob {
 public:
  // Fails (with a message for people) on an unclosed class, an unknown POSIX class name or a
  // trailing lone backslash: git would never match such a pattern.
  static Result<GitignoreGlob> create(std::string_view pattern);

  bool dir_only() const { return dir_only_; }
  bool anchored() const { return anchored_; }

  // `relative_path`: the path below the rules' folder, names separated by single "/", without a
  // leading or trailing "/". `name`: its last name (the caller has it at hand already).
  bool matches(std::string_view relative_path, std::string_view name) const;

  // The character classes, the tokens and the names are public only so the matching code in
  // the .cc file can see them; nothing outside builds or reads them.
  struct CharClass {
    std::uint64_t ascii[2] = {0, 0};  // bit c for every ASCII character c in the class
    std::vector<std::pair<char32_t, char32_t>> ranges;  // members above ASCII, inclusive
    bool negated = false;
    bool contains(char32_t c) const;
  };
  struct Token {
    enum class Kind : std::uint8_t { kLiteral, kAnyOne, kStar, kClass };
    Kind kind;
    std::string literal;   // kLiteral
    CharClass char_class;  // kClass
  };
  // One "/"-separated part of the pattern. The common shapes get a kind of their own so that
  // matching them is one comparison.
  struct Name {
    enum class Kind : std::uint8_t {
      kAnyDepth,  // "**": zero or more whole names
      kAny,       // "*"
      kExact,     // "literal"
      kSuffix,    // "*literal"
      kPrefix,    // "literal*"
      kGeneral,   // anything else: run `tokens`
    };
    Kind kind;
    std::string literal;
    std::vector<Token> tokens;
    bool matches(std::string_view name) const;
  };

 private:
  GitignoreGlob() = default;
  bool matches_names(std::string_view relative_path) const;

  std::vector<Name> names_;
  // Set when the pattern is anchored and every name is a literal: a single comparison then.
  std::string whole_literal_;
  bool literal_only_ = false;
  bool dir_only_ = false;
  bool anchored_ = false;
};

}  // namespace twinsift::scanner
