// The log file of one log folder: "<product name>.log", appended to from one run to the next.
// At start-up a file larger than the size limit is set aside first, so that the log of one run
// starts in a file that is not already large:
//
// - kRenameWithDate: the file becomes "app-<local date as %Y-%m-%d>.log" in the same folder.
//   When that name is taken (set aside earlier the same day), the file's content is appended to
//   it and the file removed: nothing set aside is ever replaced. A crash in the middle may leave
//   the records both in the dated file and in the log file (the next start appends them again),
//   but loses none.
// - kDeleteOld: the file is removed.
//
// Set-aside logs are kept newest first up to max_set_aside_bytes together (the newest one always,
// whatever its size); older ones are removed at every start. Only names of the dated form
// "app-YYYY-MM-DD.log" count: nothing else in the folder is touched. A set-aside log that
// cannot be removed is left, and the start goes on.
//
// The size is checked only at start-up; while the program runs the file grows, by at most
// base::kMaxLogRecordBytes (plus the line's head) per record.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/append_file.h"
#include "platform/result.h"
#include "plugins/log/line_sink.h"

namespace twinsift::plugins::log {

enum class LogRotation { kRenameWithDate = 0, kDeleteOld = 1 };

struct LogFileSettings {
  std::uint64_t max_file_size = 40000;  // a file of exactly this size is kept
  LogRotation rotation = LogRotation::kRenameWithDate;
  // 50 MB: about a thousand start-ups' worth of set-aside logs of the usual size, weeks of
  // records to look back on, and small beside the space a deletion frees.
  std::uint64_t max_set_aside_bytes = 50'000'000;
};

// "app-2024-05-06.log" for an instant on that local date.
std::string dated_log_file_name(std::chrono::system_clock::time_point now);

// Whether `name` is one that set_aside gives: "app-" and a date as "%Y-%m-%d", then ".log".
bool is_dated_log_file_name(std::string_view name);

// Creates `folder` and its missing parents, sets an oversized `file_name` in it aside (dated by
// `now`), removes the oldest set-aside logs beyond the bound, then opens the file for appending,
// creating it when missing. Fails with the system's error of the step that failed.
Result<platform::AppendFile> open_log_file(std::string_view folder, std::string_view file_name,
                                           const LogFileSettings& settings,
                                           std::chrono::system_clock::time_point now);

// Each line reaches the file with its own write, nothing kept back in the program, so a crash
// loses none that reached this output (log_dispatcher.h says which lines may still be queued).
class LogFileSink final : public LineSink {
 public:
  explicit LogFileSink(platform::AppendFile file) : file_(std::move(file)) {}
  Result<void> write(const FormattedRecord& record) override {
    return file_.append(record.line_and_feed);
  }

 private:
  platform::AppendFile file_;
};

}  // namespace twinsift::plugins::log
