// One log record and the line it becomes: the local date and time as "[%Y-%m-%d][%H:%M:%S]"
// (whole seconds), then "[target]", then "[LEVEL] " and the message as it is, line feeds
// included. The line itself carries no line feed at its end; the outputs add one.
#pragma once

#include <spdlog/common.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace twinsift::plugins::log {

struct LogRecord {
  std::chrono::system_clock::time_point time;
  spdlog::level::level_enum level = spdlog::level::info;
  std::string_view target;  // the module path, such as "app::scanner::hasher"
  std::string_view message;
};

std::string format_log_line(const LogRecord& record);

// Turns a record into its line; format_log_line is the program's.
using LogFormatter = std::function<std::string(const LogRecord& record)>;

}  // namespace twinsift::plugins::log
