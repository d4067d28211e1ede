// For tests: a small asset table made from file contents given in the test, compressed the way
// the build compresses the page, sorted by path as find_asset needs.
#pragma once

#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "shell/assets/asset_table.h"

namespace twinsift::shell::testing {

class FakeAssetTable {
 public:
  // (path, content) pairs.
  explicit FakeAssetTable(std::vector<std::pair<std::string, std::string>> files) {
    std::ranges::sort(files);
    for (auto& [path, content] : files) {
      files_.push_back({std::move(path), compress(content), content.size()});
    }
    for (const File& file : files_) entries_.push_back({file.path, file.compressed, file.size});
  }
  FakeAssetTable(const FakeAssetTable&) = delete;
  FakeAssetTable& operator=(const FakeAssetTable&) = delete;

  AssetTable table() const { return entries_; }
  // Direct access, to damage an entry.
  AssetEntry& entry(std::size_t index) { return entries_.at(index); }

  static std::vector<std::uint8_t> compress(const std::string& content) {
    std::size_t size = BrotliEncoderMaxCompressedSize(content.size());
    std::vector<std::uint8_t> compressed(size);
    const bool ok = BrotliEncoderCompress(
        BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
        reinterpret_cast<const std::uint8_t*>(content.data()), &size, compressed.data());
    compressed.resize(ok ? size : 0);
    return compressed;
  }

 private:
  struct File {
    std::string path;
    std::vector<std::uint8_t> compressed;
    std::size_t size;
  };
  std::vector<File> files_;
  std::vector<AssetEntry> entries_;
};

}  // namespace twinsift::shell::testing
