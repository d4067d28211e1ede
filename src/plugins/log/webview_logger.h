// The page's view of the log: every line is sent to all windows as the event "log://log" with the
// payload {"level":N,"message":"<the line>"} (N: 1 trace to 5 error). Emitting only hands the
// event to the shell, so the logging thread never waits for the page; the mutex keeps the events
// in the order the records reached this output. An event that cannot be delivered (the windows
// are closing) is lost for the page and nothing else.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "plugins/log/line_sink.h"
#include "shell/plugin.h"

namespace twinsift::plugins::log {

inline constexpr std::string_view kLogEvent = "log://log";

// The JSON text of the event's payload; members in the order of their names.
std::string log_event_payload(std::uint16_t level, std::string_view line);

class WebViewLogger final : public LineSink {
 public:
  explicit WebViewLogger(std::shared_ptr<shell::AppHandle> app) : app_(std::move(app)) {}
  Result<void> write(const FormattedRecord& record) override;

 private:
  std::mutex mutex_;
  std::shared_ptr<shell::AppHandle> app_;
};

}  // namespace twinsift::plugins::log
