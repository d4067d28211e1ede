#include "commands/duplicate_group.h"

#include <re2/re2.h>

#include <algorithm>
#include <utility>

#include "base/text_case.h"
#include "base/utf8.h"
#include "scanner/hashing/hasher.h"
#include "scanner/paths/path_text.h"
#include "scanner/pipeline/file_id.h"

namespace twinsift::commands {
namespace {

const re2::RE2& application_data_pattern(scanner::PathStyle style) {
  // Windows: local application data. Elsewhere: the caches and local data under a home folder.
  static const re2::RE2 windows(R"(.*\\AppData\\Local.*)");
  static const re2::RE2 posix(R"(.*/\.(?:cache|local)/.*)");
  return style == scanner::PathStyle::kWindows ? windows : posix;
}

}  // namespace

std::string file_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "other";
  return base::to_lower(file_name.substr(dot + 1));
}

bool is_application_data(std::string_view path_text, scanner::PathStyle style) {
  return re2::RE2::PartialMatch(path_text, application_data_pattern(style));
}

std::size_t kept_copy_index(const std::vector<scanner::FileRecord>& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!is_application_data(scanner::path_to_display_string(files[i].path))) return i;
  }
  return 0;
}

std::optional<DuplicateGroup> make_duplicate_group(scanner::FileGroup group) {
  const std::size_t kept = kept_copy_index(group.files);
  return make_duplicate_group(std::move(group), kept);
}

std::optional<DuplicateGroup> make_duplicate_group(scanner::FileGroup group, std::size_t kept) {
  std::vector<scanner::FileRecord>& files = group.files;
  if (kept >= files.size()) return std::nullopt;
  const std::size_t scanned_files = files.size();
  // Out of the list by moving the last file into its place.
  const scanner::FileId kept_id = files[kept].file_id;
  scanner::ScanPath kept_path = std::move(files[kept].path);
  if (kept != files.size() - 1) files[kept] = std::move(files.back());
  files.pop_back();

  const std::string path_text = scanner::path_to_string(kept_path);
  const std::string_view name = kept_path.name();
  // The root, "." and ".." name no file.
  const bool has_file_name = !name.empty() && name != "." && name != ".." &&
                             name != scanner::root_name(scanner::kNativePathStyle);
  if (!has_file_name || !base::is_valid_utf8(name) || !base::is_valid_utf8(path_text)) {
    return std::nullopt;
  }
  const Result<scanner::FileInfo> info = scanner::read_file_info(kept_path);
  if (!info) return std::nullopt;

  DuplicateGroup record;
  record.name = std::string(name);
  record.extension = file_extension(name);
  record.path = path_text;
  record.file_size = info->metadata.len;
  // A name of the kept copy's own file is no copy: linking it frees nothing. Of several names of
  // one other file, only the last one linked frees its space, so that file counts once.
  std::vector<scanner::FileId> copy_ids;
  for (const scanner::FileRecord& file : files) {
    if (file.file_id == kept_id) continue;
    std::string text = scanner::path_to_string(file.path);
    if (!base::is_valid_utf8(text)) continue;
    record.files.push_back(std::move(text));
    copy_ids.push_back(file.file_id);
  }
  std::sort(copy_ids.begin(), copy_ids.end());
  const auto distinct_copies =
      static_cast<std::uint64_t>(std::unique(copy_ids.begin(), copy_ids.end()) - copy_ids.begin());
  // Nothing left that a link would free.
  if (record.files.empty()) return std::nullopt;
  record.group_size = record.file_size * scanned_files;
  record.duplicates_size = record.file_size * distinct_copies;
  record.hash = scanner::hash_to_hex(group.hash);
  return record;
}

}  // namespace twinsift::commands
