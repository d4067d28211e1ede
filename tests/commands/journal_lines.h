// For the tests of settling: journal lines written by hand, as a run cut short left them on disk
// (backup_journal.h describes the format), with every optional member the record carries.
#pragma once

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "commands/backup_journal.h"

namespace twinsift::testing {

inline std::string journal_header(std::string_view command) {
  nlohmann::ordered_json line;
  line["journal"] = 2;
  line["command"] = command;
  line["run_id"] = "0123456789abcdef0123456789abcdef";
  line["date"] = "2026-12-15T08:00:00.000Z";
  return line.dump() + "\n";
}

inline std::string journal_line(const commands::JournalEntry& entry) {
  nlohmann::ordered_json line;
  line["group"] = entry.group;
  line["path"] = entry.path;
  line["backup"] = entry.backup;
  line["sent"] = entry.sent;
  line["device"] = entry.device;
  line["inode"] = entry.inode;
  if (entry.modified_ns) line["modified_ns"] = *entry.modified_ns;
  if (entry.len) line["len"] = *entry.len;
  if (!entry.volume.empty()) line["volume"] = entry.volume;
  return line.dump() + "\n";
}

inline std::string journal_line(const commands::JournalGroup& group) {
  nlohmann::ordered_json line;
  line["group"] = group.group;
  line["original"] = group.original;
  line["extension"] = group.extension;
  line["hash"] = group.hash;
  line["kept"] = group.kept;
  line["kept_device"] = group.kept_device;
  line["kept_inode"] = group.kept_inode;
  line["len"] = group.len;
  if (group.kept_modified_ns) line["kept_modified_ns"] = *group.kept_modified_ns;
  if (!group.kept_volume.empty()) line["kept_volume"] = group.kept_volume;
  return line.dump() + "\n";
}

// A journal nobody holds, as a process that died leaves it.
inline std::string write_left_journal(const std::filesystem::path& folder,
                                      const std::string& text) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path journal = folder / "left.journal";
  std::ofstream(journal, std::ios::binary) << text;
  return journal.string();
}

// The journals in `folder` (none when it is missing).
inline std::vector<std::string> journals_in(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  if (!std::filesystem::exists(folder)) return found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".journal") found.push_back(entry.path().string());
  }
  return found;
}

}  // namespace twinsift::testing
