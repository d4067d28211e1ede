#include "plugins/log/log_command.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>

#include "base/logging.h"
#include "base/visible_text.h"
#include "json/command_arguments.h"
#include "plugins/log/log_levels.h"

namespace twinsift::plugins::log {
namespace {

constexpr std::string_view kCommand = "log";

struct FrontendRecord {
  std::uint16_t level;  // the page's number, 1 to 5
  std::string message;
};

Result<FrontendRecord> read_record(std::string_view arguments) {
  Result<std::uint16_t> number =
      json::read_command_argument<std::uint16_t>(kCommand, "level", arguments);
  if (!number) return number.error();
  if (!level_from_page_number(*number)) {
    return json::invalid_command_argument(
        kCommand, "level",
        fmt::format("invalid value: {}, expected one of: 1, 2, 3, 4, 5", *number));
  }
  Result<std::string> message =
      json::read_command_argument<std::string>(kCommand, "message", arguments);
  if (!message) return message.error();
  return FrontendRecord{*number, std::move(*message)};
}

}  // namespace

void write_frontend_log(std::uint16_t level, std::string_view message) {
  const std::optional<spdlog::level::level_enum> facade_level = level_from_page_number(level);
  if (!facade_level) return;
  // The page's text is shown, never obeyed: a line feed in it would start what reads as another
  // record, an escape sequence would reach the terminal. Braces are text, not places for
  // arguments.
  const std::string visible = base::visible_text(message);
  base::LogTarget(kFrontendTarget)
      .logger()
      .log(*facade_level, spdlog::string_view_t(visible.data(), visible.size()));
}

void log_command_handler(shell::InvokeCall call) {
  if (call.command != kCommand) {
    call.respond(shell::command_not_found(call.command));
    return;
  }
  Result<FrontendRecord> record = read_record(call.arguments);
  if (!record) {
    call.respond({false, record.error().message});
    return;
  }
  write_frontend_log(record->level, record->message);
  call.respond({true, "null"});
}

}  // namespace twinsift::plugins::log
