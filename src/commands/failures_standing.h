// The command that tells the page which remembered deletion failures still stand: for each
// failure it sends back (the kept copy and the copy as the FailedResult names them, and the
// record's file_state), whether the files are still as they were when it failed, so that the
// same failure would recur. The page keeps a failed group out of later scans only while it does.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "json/record_shape.h"
#include "platform/file_operations.h"

namespace twinsift::commands {

// One remembered failure, as the page sends it.
struct RememberedFailure {
  std::string original;    // the kept copy, as sent to the deletion
  std::string path;        // the copy, as sent to the deletion
  std::string file_state;  // the failure's file_state (failure_state.h)

  friend bool operator==(const RememberedFailure&, const RememberedFailure&) = default;
};

// One answer per failure, in order: true while its files are still in the recorded state; false
// when anything changed, a file is gone or cannot be looked at, or the state is not a text this
// version writes.
std::vector<bool> failures_standing(
    const std::vector<RememberedFailure>& failures,
    platform::FileOperations& files = platform::confined_file_operations());

}  // namespace twinsift::commands

// The records' shapes, for the JSON reader and writer and the log text.
namespace twinsift::json {

template <>
struct RecordShape<commands::RememberedFailure> {
  static constexpr std::string_view name = "RememberedFailure";
  static constexpr auto fields =
      std::make_tuple(field("original", &commands::RememberedFailure::original),
                      field("path", &commands::RememberedFailure::path),
                      field("file_state", &commands::RememberedFailure::file_state));
};

}  // namespace twinsift::json
