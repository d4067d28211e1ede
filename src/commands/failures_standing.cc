/*
 * Answers, in the page's order, whether each remembered failure still stands, asking
 * failure_standing with its two paths and recorded state through the one FileOperations given.
 */
#include "commands/failures_standing.h"

#include "commands/failure_state.h"

namespace twinsift::commands {

std::vector<bool> failures_standing(const std::vector<RememberedFailure>& failures,
                                    platform::FileOperations& files) {
  std::vector<bool> standing;
  standing.reserve(failures.size());
  for (const RememberedFailure& failure : failures) {
    standing.push_back(failure_standing(failure.file_state, failure.original, failure.path, files));
  }
  return standing;
}

}  // namespace twinsift::commands
