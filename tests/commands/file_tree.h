// For the tests of deletion and restore: a scratch folder of files with known contents, and
// checks of what is on disk afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/duplicate_group.h"
#include "scanner/hashing/hasher.h"
#include "scratch_dir.h"

namespace twinsift::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string hash_hex(std::string_view content) {
  scanner::MetroState state = scanner::metro_new();
  scanner::metro_update(state, content);
  return scanner::hash_to_hex(scanner::metro_finish(state));
}

inline bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  return std::filesystem::equivalent(a, b);
}

// A group as the scan command would send it for `kept` and `copies` holding `content`.
inline commands::DuplicateGroup group_for(const ScratchDir& dir, const std::string& kept,
                                          const std::vector<std::string>& copies,
                                          std::string_view content) {
  commands::DuplicateGroup group;
  group.name = kept;
  group.extension = commands::file_extension(kept);
  group.path = dir.at(kept);
  for (const std::string& copy : copies) group.files.push_back(dir.at(copy));
  group.file_size = content.size();
  group.group_size = content.size() * (copies.size() + 1);
  group.duplicates_size = content.size() * copies.size();
  group.hash = hash_hex(content);
  return group;
}

// The names of the folder's entries, sorted.
inline std::vector<std::string> entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace twinsift::testing
