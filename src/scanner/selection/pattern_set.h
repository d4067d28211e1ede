// PatternSet: whether any of a list of patterns matches a whole text.
//
// The patterns' whole-text expressions are compiled together, one set for each letter-case
// setting, so that a text is read once per set instead of once per pattern: with the default
// exclusions that is two dozen searches fewer for every file a walk meets, and one lock of the
// engine's shared matching cache instead of two dozen. Where the engine cannot build or run a set
// within its memory bound, the patterns are asked one by one; the answer is the same either way.
// Immutable; copies share the compiled sets; any number of threads may ask at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "scanner/selection/pattern.h"

namespace twinsift::scanner {

class PatternSet {
 public:
  PatternSet() = default;
  static PatternSet create(std::vector<CompiledPattern> patterns,
                           std::int64_t max_mem = kRegexMemoryBound);

  bool empty() const { return patterns_.empty(); }
  const std::vector<CompiledPattern>& patterns() const { return patterns_; }
  // Whether the patterns were compiled into sets (else they are asked one by one).
  bool combined() const { return sets_ != nullptr; }

  // As asking each pattern's `matches` and answering true when one does.
  bool any_matches(std::string_view text) const;

 private:
  struct Sets;

  bool any_matches_one_by_one(std::string_view text) const;

  std::vector<CompiledPattern> patterns_;
  std::shared_ptr<const Sets> sets_;
};

}  // namespace twinsift::scanner
