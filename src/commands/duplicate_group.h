// DuplicateGroup: one group of identical files as the scan command answers it and the dedupe
// command reads it back. The kept copy is the first file outside application-managed data (else
// the first file); the other files follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_shape.h"
#include "scanner/paths/path.h"
#include "scanner/pipeline/group.h"

namespace twinsift::commands {

struct DuplicateGroup {
  std::string name;                // file name of the kept copy
  std::string extension;           // lower-cased; "other" when the name has none
  std::string path;                // the kept copy
  std::vector<std::string> files;  // the other copies (never a name of the kept copy's file)
  std::uint64_t file_size = 0;
  std::uint64_t group_size = 0;       // file_size × files in the scanned group
  std::uint64_t duplicates_size = 0;  // file_size × distinct files in `files`: what linking frees
  std::string hash;                   // 32 lower-case hexadecimal digits
  friend bool operator==(const DuplicateGroup&, const DuplicateGroup&) = default;
};

// The extension of a file name as records carry it: the text after the last dot, lower-cased;
// "other" without a dot or when the only dot starts the name (".bashrc").
std::string file_extension(std::string_view file_name);

// Whether a path lies in data that applications manage for themselves (a cache, local app data),
// which makes a poor kept copy.
bool is_application_data(std::string_view path_text,
                         scanner::PathStyle style = scanner::kNativePathStyle);

// The index of the copy a group keeps: its first file outside application-managed data, else its
// first file (0 for no file).
std::size_t kept_copy_index(const std::vector<scanner::FileRecord>& files);

// The record of a scanned group, or nothing when its kept copy has no usable name or path text or
// cannot be read any more, or when no other file is left to link. Sizes come from the kept copy as
// it is now. The kept copy is group.files[kept] (kept < group.files.size()); the first form keeps
// the kept_copy_index.
std::optional<DuplicateGroup> make_duplicate_group(scanner::FileGroup group);
std::optional<DuplicateGroup> make_duplicate_group(scanner::FileGroup group, std::size_t kept);

}  // namespace twinsift::commands

// The records' shapes, for the JSON reader and writer and the log text.
namespace twinsift::json {

template <>
struct RecordShape<commands::DuplicateGroup> {
  static constexpr std::string_view name = "DuplicateGroup";
  static constexpr auto fields =
      std::make_tuple(field("name", &commands::DuplicateGroup::name),
                      field("extension", &commands::DuplicateGroup::extension),
                      field("path", &commands::DuplicateGroup::path),
                      field("files", &commands::DuplicateGroup::files),
                      field("file_size", &commands::DuplicateGroup::file_size),
                      field("group_size", &commands::DuplicateGroup::group_size),
                      field("duplicates_size", &commands::DuplicateGroup::duplicates_size),
                      field("hash", &commands::DuplicateGroup::hash));
};

}  // namespace twinsift::json
