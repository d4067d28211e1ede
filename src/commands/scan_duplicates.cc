#include "commands/scan_duplicates.h"

#include <fmt/format.h>

#include <string_view>

#include "base/logging.h"
#include "commands/file_system_parts.h"
#include "commands/log_text.h"
#include "commands/scan_gaps.h"
#include "commands/scan_settings.h"
#include "platform/filesystem.h"
#include "scanner/pipeline/scan.h"

namespace twinsift::commands {
namespace {

constexpr base::LogTarget kLog("app::commands::scan_duplicates");

Error invalid_folder(std::string_view dir, std::string_view why) {
  return plain_error(fmt::format("Failed to scan for duplicates: invalid folder {}: {}",
                                 scanner::quote_path(dir), why));
}

}  // namespace

std::vector<DuplicateGroup> duplicate_records(std::vector<scanner::FileGroup> groups) {
  std::vector<DuplicateGroup> records;
  records.reserve(groups.size());
  for (scanner::FileGroup& group : groups) {
    // Each mount's copies are offered against a kept copy reached through that mount, the only
    // one a link can reach, so what the page counts as freed is what can be freed.
    for (FileSystemPart& part : file_system_parts(std::move(group))) {
      if (std::optional<DuplicateGroup> record =
              make_duplicate_group(std::move(part.group), part.kept)) {
        records.push_back(std::move(*record));
      }
    }
  }
  return records;
}

Result<std::vector<DuplicateGroup>> scan_duplicates(const std::vector<std::string>& dirs) {
  if (kLog.logger().should_log(spdlog::level::debug)) {
    kLog.debug("scan_duplicates {}", log_text(dirs));
  }
  // From now on the last scan's gaps no longer say what the drives hold.
  const std::uint64_t ticket = scan_started();
  std::vector<scanner::ScanPath> roots;
  roots.reserve(dirs.size());
  for (const std::string& dir : dirs) {
    // As a path an empty text means the process's current folder, which the page never means.
    if (dir.empty()) return invalid_folder(dir, "the folder text is empty");
    Result<scanner::ScanPath> root = scanner::path_new(std::string(dir));
    // A JSON text can carry a NUL character, which no folder name holds.
    if (!root) return invalid_folder(dir, root.error().message);
    // A folder that is gone (a drive unmounted since it was chosen) would otherwise be walked as
    // nothing and answered with no duplicates, as if it had been searched.
    if (Result<platform::FileStatus> status = platform::file_status(dir, true); !status) {
      return invalid_folder(dir, status.error().message);
    }
    roots.push_back(std::move(*root));
  }

  const scanner::ScanSettings settings = scan_command_settings(std::move(roots));
  // The window program has no terminal anyone reads: the scan's warnings go to its log file,
  // and what it could not read is kept for the page (scan_gaps).
  GapCollector observer;
  Result<std::vector<scanner::FileGroup>> groups = scanner::run_scan(settings, observer);
  if (!groups) {
    return plain_error(fmt::format("Failed to scan for duplicates: {}", groups.error().message));
  }
  scan_finished(ticket, observer.gaps());

  std::vector<DuplicateGroup> records = duplicate_records(std::move(*groups));
  if (kLog.logger().should_log(spdlog::level::debug)) {
    kLog.debug("Found {} duplicate groups", records.size());
    kLog.debug("{}", log_text(records));
  }
  return records;
}

}  // namespace twinsift::commands
