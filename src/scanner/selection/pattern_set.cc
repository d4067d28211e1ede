#include "scanner/selection/pattern_set.h"

#include <algorithm>

#include <re2/set.h>

#include "scanner/selection/re2_options.h"

namespace twinsift::scanner {

struct PatternSet::Sets {
  // At most two: the case-sensitive patterns and the case-insensitive ones.
  std::vector<std::unique_ptr<re2::RE2::Set>> sets;
};

namespace {

// The set of the patterns with the given case setting; null when there are none or when the
// engine refuses to build it.
std::unique_ptr<re2::RE2::Set> compile_set(const std::vector<CompiledPattern>& patterns,
                                           bool case_insensitive, std::int64_t max_mem,
                                           bool& failed) {
  re2::RE2::Options options = pattern_re2_options(case_insensitive);
  options.set_max_mem(max_mem);
  auto set = std::make_unique<re2::RE2::Set>(options, re2::RE2::ANCHOR_BOTH);
  bool any = false;
  for (const CompiledPattern& pattern : patterns) {
    if (pattern.anchored.case_insensitive != case_insensitive) continue;
    if (set->Add(pattern.anchored.text(), nullptr) < 0) {
      failed = true;
      return nullptr;
    }
    any = true;
  }
  if (!any) return nullptr;
  if (!set->Compile()) {
    failed = true;
    return nullptr;
  }
  return set;
}

}  // namespace

PatternSet PatternSet::create(std::vector<CompiledPattern> patterns, std::int64_t max_mem) {
  PatternSet result;
  result.patterns_ = std::move(patterns);
  if (result.patterns_.empty()) return result;
  auto sets = std::make_shared<Sets>();
  bool failed = false;
  for (const bool case_insensitive : {false, true}) {
    std::unique_ptr<re2::RE2::Set> set =
        compile_set(result.patterns_, case_insensitive, max_mem, failed);
    if (failed) return result;
    if (set) sets->sets.push_back(std::move(set));
  }
  result.sets_ = std::move(sets);
  return result;
}

bool PatternSet::any_matches(std::string_view text) const {
  if (patterns_.empty()) return false;
  if (!sets_) return any_matches_one_by_one(text);
  const re2::StringPiece subject(text.data(), text.size());
  for (const std::unique_ptr<re2::RE2::Set>& set : sets_->sets) {
    re2::RE2::Set::ErrorInfo error{};
    if (set->Match(subject, nullptr, &error)) return true;
    // The engine ran out of its matching memory for this text: ask the patterns themselves.
    if (error.kind != re2::RE2::Set::kNoError) return any_matches_one_by_one(text);
  }
  return false;
}

bool PatternSet::any_matches_one_by_one(std::string_view text) const {
  return std::ranges::any_of(
      patterns_, [text](const CompiledPattern& pattern) { return pattern.matches(text); });
}

}  // namespace twinsift::scanner
