// The engine options every pattern expression is compiled with, so that an expression compiled
// alone and the same expression compiled into a set answer alike.
#pragma once

#include <re2/re2.h>

#include "scanner/selection/regex.h"

namespace twinsift::scanner {

inline re2::RE2::Options pattern_re2_options(bool case_insensitive) {
  re2::RE2::Options options;
  options.set_encoding(re2::RE2::Options::EncodingUTF8);
  options.set_posix_syntax(false);
  options.set_case_sensitive(!case_insensitive);
  options.set_log_errors(false);
  options.set_max_mem(kRegexMemoryBound);
  return options;
}

}  // namespace twinsift::scanner
