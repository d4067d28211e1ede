#include "commands/file_system_parts.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace twinsift::commands {
namespace {

bool has_two_distinct_files(const std::vector<scanner::FileRecord>& files) {
  for (const scanner::FileRecord& file : files) {
    if (file.file_id != files.front().file_id) return true;
  }
  return false;
}

}  // namespace

std::vector<scanner::FileGroup> file_system_parts(scanner::FileGroup group) {
  std::vector<scanner::FileGroup> parts;
  if (group.files.empty()) return parts;
  const std::uint64_t first_device = group.files.front().file_id.device;
  // Nearly every group lies on one drive: it is handed on as it is, without copying its list.
  // The scan has already kept it only for holding two distinct files.
  if (std::all_of(group.files.begin(), group.files.end(), [&](const scanner::FileRecord& file) {
        return file.file_id.device == first_device;
      })) {
    parts.push_back(std::move(group));
    return parts;
  }
  // Few drives per group: a linear look-up of the part beats a map.
  std::vector<std::uint64_t> devices;
  for (scanner::FileRecord& file : group.files) {
    const auto found = std::find(devices.begin(), devices.end(), file.file_id.device);
    const std::size_t index = static_cast<std::size_t>(found - devices.begin());
    if (found == devices.end()) {
      devices.push_back(file.file_id.device);
      parts.push_back(scanner::FileGroup{{}, group.file_len, group.hash});
    }
    parts[index].files.push_back(std::move(file));
  }
  std::erase_if(parts,
                [](const scanner::FileGroup& part) { return !has_two_distinct_files(part.files); });
  return parts;
}

}  // namespace twinsift::commands
