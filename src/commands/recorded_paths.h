// The paths the back end's own record of deletions names: the kept copy and every linked path of
// each run still in the history. A restore makes a path that is not there only when it is one of
// these, so a made-up group cannot have it write a new file anywhere else.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "commands/result_records.h"

namespace twinsift::commands {

class RecordedPaths {
 public:
  void add(std::string path) { paths_.insert(std::move(path)); }
  // The group's kept copy and linked paths.
  void add(const DedupeFileGroup& group);
  bool contains(const std::string& path) const { return paths_.contains(path); }

 private:
  std::unordered_set<std::string> paths_;
};

// The paths of `groups`, for callers whose groups are the record itself (a run just made).
RecordedPaths recorded_paths_of(const std::vector<DedupeFileGroup>& groups);

}  // namespace twinsift::commands
