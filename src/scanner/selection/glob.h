// Glob patterns, translated into regular-expression text.
//
//   *  any run without a separator     **  anything        ?  one non-separator character
//   [abc] [a-z] [!abc]  a class         {a,b}  alternatives  /  the path style's separator
//   ?(a|b) *(a|b) +(a|b) @(a|b) !(a|b)  extended groups (the last one is a look-ahead, which
//                                        the engine refuses)
//   ^c  the character c taken literally
//
// A construct that does not close leaves nothing behind: its first character is read again as a
// literal, so "{a" and "[abc" translate to escaped text rather than failing.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"
#include "scanner/paths/path.h"

namespace twinsift::scanner {

// Where a run of glob items is read; the contexts differ only in which characters are literals.
enum class GlobContext {
  kTop = 0,           // a whole glob: every character
  kAlternatives = 1,  // one alternative of "{...}": all but "{", "," and "}"
  kGroup = 2,         // one alternative of an extended group: all but "(", "|" and ")"
};

// The regular-expression text of `glob`; "/" becomes the separator of `style`. The error is the
// parser's message.
Result<std::string> translate_glob(std::string_view glob, PathStyle style = kNativePathStyle);

}  // namespace twinsift::scanner
