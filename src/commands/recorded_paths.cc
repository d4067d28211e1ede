/*
 * Collects each group's kept path and linked paths into a set that answers membership questions.
 */
#include "commands/recorded_paths.h"

namespace twinsift::commands {

void RecordedPaths::add(const DedupeFileGroup& group) {
  add(group.original);
  for (const DeleteResult& linked : group.linked) add(linked.path);
}

RecordedPaths recorded_paths_of(const std::vector<DedupeFileGroup>& groups) {
  RecordedPaths recorded;
  for (const DedupeFileGroup& group : groups) recorded.add(group);
  return recorded;
}

}  // namespace twinsift::commands
