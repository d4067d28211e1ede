/*
 * Turns each formatted record into a JSON payload of its line and page level number, then emits it
 * to every window under kLogEvent. An exception thrown by the emit comes back as an error result
 * and does not escape the logger.
 */
#include "plugins/log/webview_logger.h"

#include <exception>

#include "json/json_write.h"
#include "json/record_shape.h"
#include "plugins/log/log_levels.h"

namespace twinsift::plugins::log {

struct LogEventPayload {
  std::string message;
  std::uint32_t level = 0;
};

}  // namespace twinsift::plugins::log

namespace twinsift::json {

template <>
struct RecordShape<plugins::log::LogEventPayload> {
  static constexpr std::string_view name = "LogEventPayload";
  static constexpr auto fields =
      std::make_tuple(field("message", &plugins::log::LogEventPayload::message),
                      field("level", &plugins::log::LogEventPayload::level));
};

}  // namespace twinsift::json

namespace twinsift::plugins::log {

std::string log_event_payload(std::uint16_t level, std::string_view line) {
  // The 16-bit level widens into the payload's 32-bit field, and json_text writes the fields that
  // RecordShape lists.
  return json::json_text(LogEventPayload{std::string(line), level});
}

Result<void> WebViewLogger::write(const FormattedRecord& record) {
  std::string payload = log_event_payload(page_level_number(record.level), record.line());
  // The payload is built before locking, so only the emit itself is serialised.
  std::lock_guard lock(mutex_);
  try {
    app_->emit_to_all(std::string(kLogEvent), std::move(payload));
  } catch (const std::exception& failure) {
    return plain_error(std::string("the log event could not be emitted: ") + failure.what());
  }
  return {};
}

}  // namespace twinsift::plugins::log
