// The page's files, compiled into the program. One entry per file of the page's build output,
// keyed by the path the web view asks for: "/index.html" and "/assets/NAME-TAG.EXT", where TAG is
// eight lower-case hex digits of the content. Each value is the whole file compressed as one
// Brotli stream, with the size it decompresses to. The table is fixed at build time (it is made
// by tools/embed_assets) and sorted by path in byte order, which find_asset relies on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace twinsift::shell {

struct AssetEntry {
  std::string_view path;                     // "/index.html", "/assets/index-0123abcd.js"
  std::span<const std::uint8_t> compressed;  // one Brotli stream
  std::size_t size = 0;                      // the file's size, uncompressed
};

// Entries sorted by path (byte order), each path once.
using AssetTable = std::span<const AssetEntry>;

// The page built from ui/.
AssetTable page_assets();

// The entry whose path is exactly `path` (case-sensitive, with its leading "/"), or nullptr.
const AssetEntry* find_asset(AssetTable table, std::string_view path);

}  // namespace twinsift::shell
