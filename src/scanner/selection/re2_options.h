// The engine options every pattern expression is compiled with, so that an expression compiled
// alone and the same expression compiled into a set answer alike.
#pragma once

#include <cstdint>

#include <re2/re2.h>

#include "scanner/selection/regex.h"

namespace twinsift::scanner {

// RE2 hands two thirds of max_mem to a regex's forward program and counts the program's
// instructions against that share (the last third is for the reverse program, which anchored
// searches never build). Sizing the share to the limit makes the limit bound the compiled
// program itself rather than the program plus its matching caches.
inline constexpr std::int64_t kRe2MaxMem = kRegexSizeLimit * 3 / 2;

inline re2::RE2::Options pattern_re2_options(bool case_insensitive) {
  re2::RE2::Options options;
  options.set_encoding(re2::RE2::Options::EncodingUTF8);
  options.set_posix_syntax(false);
  options.set_case_sensitive(!case_insensitive);
  options.set_log_errors(false);
  options.set_max_mem(kRe2MaxMem);
  return options;
}

}  // namespace twinsift::scanner
