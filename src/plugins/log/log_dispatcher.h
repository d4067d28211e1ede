// The one sink of the logging facade while the log plugin is installed: it decides whether a
// record is logged (level, per-target levels, filters), formats it once, and hands the line to
// every output in list order. An output that fails is reported on standard error; the others
// still get the line. Records are formatted and written on the thread that logs them.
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

#include <functional>
#include <memory>
#include <string>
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
};

class LogDispatcher final : public spdlog::sinks::sink {
 public:
  LogDispatcher(DispatchSettings settings, std::vector<std::shared_ptr<LineSink>> outputs,
                std::shared_ptr<platform::OutputStream> error_stream = platform::standard_error());

  bool enabled(const LogRecord& record) const;

  void log(const spdlog::details::log_msg& message) override;
  // Every output writes through at once: nothing waits to be flushed.
  void flush() override {}
  // The line format is the formatter's alone; spdlog's patterns do not apply.
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

 private:
  void report(std::string_view text) const;

  DispatchSettings settings_;
  std::vector<std::shared_ptr<LineSink>> outputs_;
  std::shared_ptr<platform::OutputStream> error_stream_;
};

}  // namespace twinsift::plugins::log
