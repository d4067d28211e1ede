#include "commands/file_system_parts.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "commands/duplicate_group.h"
#include "scanner/paths/path.h"

namespace twinsift::commands {
namespace {

using scanner::FileId;
using scanner::FileRecord;

// Where a link can reach: one mount of one file system.
struct MountKey {
  std::uint64_t device = 0;
  std::uint64_t mount = 0;
  friend bool operator==(const MountKey&, const MountKey&) = default;
};

MountKey mount_key(const FileRecord& file) { return {file.file_id.device, file.mount}; }

std::size_t distinct_files(const std::vector<FileRecord>& files) {
  std::set<FileId> ids;
  for (const FileRecord& file : files) ids.insert(file.file_id);
  return ids.size();
}

// The kept_copy_index rule among the files at `indexes` (not empty).
std::size_t kept_among(const std::vector<FileRecord>& files,
                       const std::vector<std::size_t>& indexes) {
  for (const std::size_t index : indexes) {
    if (!is_application_data(scanner::path_to_display_string(files[index].path))) return index;
  }
  return indexes.front();
}

// The part's kept copy as file_system_parts.h says, given what earlier parts keep and claim.
std::size_t choose_kept(const std::vector<FileRecord>& files, const std::set<FileId>& kept_ids,
                        const std::set<FileId>& claimed) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (kept_ids.contains(files[i].file_id)) return i;
  }
  // Kept among files no other part touches, this part is linked the same whether an earlier
  // part is linked before it, after it, or not at all.
  std::vector<std::size_t> fresh;
  std::set<FileId> fresh_ids;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (claimed.contains(files[i].file_id)) continue;
    fresh.push_back(i);
    fresh_ids.insert(files[i].file_id);
  }
  if (fresh_ids.size() >= 2) return kept_among(files, fresh);
  return kept_copy_index(files);
}

}  // namespace

std::vector<FileSystemPart> file_system_parts(scanner::FileGroup group) {
  std::vector<FileSystemPart> parts;
  if (group.files.empty()) return parts;
  const MountKey first = mount_key(group.files.front());
  // Nearly every group lies on one mount: it is handed on as it is, without copying its list.
  // The scan has already kept it only for holding two distinct files.
  if (std::all_of(group.files.begin(), group.files.end(),
                  [&](const FileRecord& file) { return mount_key(file) == first; })) {
    const std::size_t kept = kept_copy_index(group.files);
    parts.push_back(FileSystemPart{std::move(group), kept});
    return parts;
  }
  // Few mounts per group: a linear look-up of the part beats a map.
  std::vector<MountKey> keys;
  std::vector<scanner::FileGroup> split;
  for (FileRecord& file : group.files) {
    const MountKey key = mount_key(file);
    const auto found = std::find(keys.begin(), keys.end(), key);
    const std::size_t index = static_cast<std::size_t>(found - keys.begin());
    if (found == keys.end()) {
      keys.push_back(key);
      split.push_back(scanner::FileGroup{{}, group.file_len, group.hash});
    }
    split[index].files.push_back(std::move(file));
  }

  std::set<FileId> kept_ids;  // the files earlier parts keep
  std::set<FileId> claimed;   // and those they keep or offer
  for (scanner::FileGroup& part : split) {
    const std::size_t chosen = choose_kept(part.files, kept_ids, claimed);
    // What an earlier part offers is linked there; what it keeps stays. Either way this part
    // would free nothing by it.
    std::vector<FileRecord> left;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < part.files.size(); ++i) {
      if (i != chosen && claimed.contains(part.files[i].file_id)) continue;
      if (i == chosen) kept = left.size();
      left.push_back(std::move(part.files[i]));
    }
    if (distinct_files(left) < 2) continue;
    for (const FileRecord& file : left) claimed.insert(file.file_id);
    kept_ids.insert(left[kept].file_id);
    part.files = std::move(left);
    parts.push_back(FileSystemPart{std::move(part), kept});
  }
  return parts;
}

}  // namespace twinsift::commands
