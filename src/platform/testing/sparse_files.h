// For tests: files with holes, and where their data lies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace twinsift::platform::testing {

struct DataPiece {
  std::uint64_t offset = 0;
  std::string bytes;
};

// A new file (failing when `path` exists) of `len` bytes, with data written only where
// `pieces` say: the rest is holes on a file system that has them.
Result<void> make_sparse_file(std::string_view path, std::uint64_t len,
                              const std::vector<DataPiece>& pieces);

// Where the first data at or after `offset` lies (SEEK_DATA); none when only holes follow. A
// file system that cannot tell data from holes answers `offset` while it is inside the file.
Result<std::optional<std::uint64_t>> next_data(std::string_view path, std::uint64_t offset);

// The unit in which the file system holding `path` allocates storage.
Result<std::uint64_t> allocation_block_size(std::string_view path);

}  // namespace twinsift::platform::testing
