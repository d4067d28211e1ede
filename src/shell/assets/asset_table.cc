/*
 * Finds the entry with exactly the given path by binary search, so the table must be sorted.
 */
#include "shell/assets/asset_table.h"

#include <algorithm>

namespace twinsift::shell {

const AssetEntry* find_asset(AssetTable table, std::string_view path) {
  const auto found = std::ranges::lower_bound(table, path, {}, &AssetEntry::path);
  if (found == table.end() || found->path != path) return nullptr;
  return &*found;
}

}  // namespace twinsift::shell
