#include "plugins/log/log_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "platform/clock.h"
#include "platform/create_directories.h"
#include "platform/file_operations.h"
#include "platform/file_reader.h"
#include "platform/filesystem.h"

namespace twinsift::plugins::log {
namespace {

std::string join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

// Appends the whole content of `from` to `to` and makes it durable, so that `from` can go.
Result<void> append_contents(const std::string& from, const std::string& to) {
  Result<platform::FileReader> reader = platform::FileReader::open(from);
  if (!reader) return reader.error();
  reader->advise_sequential();
  Result<platform::AppendFile> target = platform::AppendFile::open(to);
  if (!target) return target.error();
  std::array<std::byte, 64 * 1024> buffer;
  for (std::uint64_t offset = 0;;) {
    Result<std::size_t> count = reader->read_at(offset, buffer);
    if (!count) return count.error();
    if (*count == 0) break;
    const std::string_view bytes(reinterpret_cast<const char*>(buffer.data()), *count);
    if (Result<void> appended = target->append(bytes); !appended) return appended;
    offset += *count;
  }
  return target->sync();
}

Result<void> set_aside(const std::string& folder, const std::string& path,
                       const LogFileSettings& settings, std::chrono::system_clock::time_point now) {
  platform::FileOperations& files = platform::native_file_operations();
  if (settings.rotation == LogRotation::kDeleteOld) return files.remove(path);
  const std::string dated = join(folder, dated_log_file_name(now));
  Result<void> renamed = files.rename_no_replace(path, dated);
  if (renamed || renamed.error().kind() != ErrorKind::kAlreadyExists) return renamed;
  // The dated file holds what an earlier start set aside today: it is added to, never replaced.
  // Removing the log file only once its content is durable in the dated file means that a crash
  // in between repeats the append at the next start instead of losing records.
  if (Result<void> appended = append_contents(path, dated); !appended) return appended;
  return files.remove(path);
}

// Removes the oldest set-aside logs beyond `keep_bytes` together; the newest stays whatever its
// size. Best effort: the log must start even when an old file cannot go.
void remove_oldest_set_aside(const std::string& folder, std::uint64_t keep_bytes) {
  Result<std::vector<platform::DirectoryEntry>> listing = platform::list_directory(folder);
  if (!listing) return;
  std::vector<std::string> dated;
  for (const platform::DirectoryEntry& entry : *listing) {
    if (is_dated_log_file_name(entry.name)) dated.push_back(entry.name);
  }
  // The dated names sort by date: newest first.
  std::sort(dated.begin(), dated.end(), std::greater<>());
  platform::FileOperations& files = platform::native_file_operations();
  std::uint64_t kept = 0;
  for (std::size_t index = 0; index < dated.size(); ++index) {
    const std::string path = join(folder, dated[index]);
    Result<platform::FileStatus> status = platform::file_status(path, /*follow_links=*/false);
    if (!status || status->kind != platform::FileKind::kFile) continue;
    kept += status->len;
    if (index > 0 && kept > keep_bytes) (void)files.remove(path);
  }
}

}  // namespace

bool is_dated_log_file_name(std::string_view name) {
  constexpr std::string_view kPattern = "app-dddd-dd-dd.log";
  if (name.size() != kPattern.size()) return false;
  for (std::size_t at = 0; at < name.size(); ++at) {
    const bool digit = name[at] >= '0' && name[at] <= '9';
    if (kPattern[at] == 'd' ? !digit : name[at] != kPattern[at]) return false;
  }
  return true;
}

std::string dated_log_file_name(std::chrono::system_clock::time_point now) {
  const platform::LocalDateTime local = platform::to_local_time(now);
  return fmt::format("app-{:04}-{:02}-{:02}.log", local.year, local.month, local.day);
}

Result<platform::AppendFile> open_log_file(std::string_view folder, std::string_view file_name,
                                           const LogFileSettings& settings,
                                           std::chrono::system_clock::time_point now) {
  if (Result<void> made = platform::create_directories(folder); !made) return made.error();
  const std::string folder_text(folder);
  const std::string path = join(folder, file_name);
  Result<platform::FileStatus> status = platform::file_status(path, /*follow_links=*/true);
  if (!status && status.error().kind() != ErrorKind::kNotFound) return status.error();
  if (status && status->len > settings.max_file_size) {
    if (Result<void> set = set_aside(folder_text, path, settings, now); !set) return set.error();
  }
  remove_oldest_set_aside(folder_text, settings.max_set_aside_bytes);
  return platform::AppendFile::open(path);
}

}  // namespace twinsift::plugins::log
