// The one sink of the logging facade while the log plugin is installed: it decides whether a
// record is logged (level, per-target levels, filters), formats it once, and hands the line to
// every output in list order. An output that fails is reported on standard error; the others
// still get the line. Records are formatted on the thread that logs them and written there too,
// unless the settings ask for writing in the background:
//
// - In the background, a writer thread of the dispatcher's own takes the formatted lines from a
//   queue, in the order they were logged, and writes each to every output. The thread that
//   logged goes on at once: a debug dump of a command's whole argument never holds the command
//   up behind a slow terminal, a pipe or the page. A line is written as soon as the writer
//   thread runs (microseconds after it was queued on a machine that is not starved), so a
//   program killed with SIGKILL loses at most the few lines still queued.
// - Records at warn level and above are written before log() returns, on the logging thread,
//   together with every line queued before them: a warning or error logged just before a crash
//   is never lost, and the order of the lines stays that of the records.
// - A logging thread that gets ahead of the writer by more than max_queued_bytes writes the
//   queue itself, so the queue never holds more than about that much.
// - flush() writes whatever is queued before it returns; so does the destructor, which also
//   ends the writer thread. The program flushes before it exits.
//
// A record logged while an output is writing (say, by the code that delivers events to the page)
// goes straight to standard error: handing it to the outputs again could loop without end or
// wait for a lock that thread already holds.
//
// Every record is one line of the log however it was composed: before formatting, any control,
// separator or invisible format character left in the message (base/visible_text.h) is escaped,
// only the line feeds of the program's own multi-line layouts stay. A message longer than
// max_message_bytes is cut there (never inside a character), followed by
// " [... N bytes left out]".
#pragma once

#include <spdlog/sinks/sink.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "platform/console.h"
#include "plugins/log/line_sink.h"
#include "plugins/log/log_line.h"

namespace twinsift::plugins::log {

struct DispatchSettings {
  // Records below this level are dropped, unless a target level says otherwise.
  spdlog::level::level_enum level_filter = spdlog::level::trace;
  // The level for a target and the targets below it ("app::scanner" covers
  // "app::scanner::hasher"); the longest matching target decides.
  std::vector<std::pair<std::string, spdlog::level::level_enum>> target_levels;
  // A record is logged only when every filter lets it through.
  std::vector<std::function<bool(const LogRecord&)>> filters;
  LogFormatter formatter = format_log_line;
  std::size_t max_message_bytes = base::kMaxLogRecordBytes;
  // Write the lines on a thread of the dispatcher's own instead of the logging thread.
  bool write_in_background = false;
  // 256 of the largest records (64 KiB each): ample for a burst of debug dumps.
  std::size_t max_queued_bytes = 16 * 1024 * 1024;
};

class LogDispatcher final : public spdlog::sinks::sink {
 public:
  LogDispatcher(DispatchSettings settings, std::vector<std::shared_ptr<LineSink>> outputs,
                std::shared_ptr<platform::OutputStream> error_stream = platform::standard_error());
  ~LogDispatcher() override;
  LogDispatcher(const LogDispatcher&) = delete;
  LogDispatcher& operator=(const LogDispatcher&) = delete;

  bool enabled(const LogRecord& record) const;

  void log(const spdlog::details::log_msg& message) override;
  // Writes every line queued so far before it returns.
  void flush() override { write_queued(); }
  // The line format is the formatter's alone; spdlog's patterns do not apply.
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

 private:
  // A formatted line waiting for the outputs.
  struct QueuedLine {
    spdlog::level::level_enum level;
    std::string target;
    std::string line_and_feed;
  };

  void report(std::string_view text) const;
  void write_to_outputs(const FormattedRecord& record);
  // Takes what waits in the queue and writes it, in order; one batch at a time.
  void write_queued();
  void run_writer();

  DispatchSettings settings_;
  std::vector<std::shared_ptr<LineSink>> outputs_;
  std::shared_ptr<platform::OutputStream> error_stream_;

  // Held while lines are written, so that batches taken from the queue reach the outputs in the
  // order they were taken.
  std::mutex write_mutex_;
  std::mutex queue_mutex_;
  std::condition_variable queued_;
  std::vector<QueuedLine> queue_;  // guarded by queue_mutex_
  std::size_t queued_bytes_ = 0;   // guarded by queue_mutex_
  bool stopping_ = false;          // guarded by queue_mutex_
  std::thread writer_;             // only when writing in the background
};

}  // namespace twinsift::plugins::log
