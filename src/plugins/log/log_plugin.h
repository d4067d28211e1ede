// The log plugin: the shell registers it under the name "log". Its initialize (once, at start-up)
// builds one output per configured LogOutput, in list order, and installs them behind one
// dispatcher as the process's logger at level trace; from then on every record of every target
// goes to all of them. It also answers the page's command `log` (log_command.h).
//
//   auto plugin = LogPlugin::create(set_log_outputs(
//       new_log_plugin_builder(),
//       {{LogOutput::AppLogFolder{}}, {LogOutput::Stdout{}}, {LogOutput::WebView{}}}));
//
// Initialisation fails with the system's error when a log folder or file cannot be made, read,
// set aside or opened, with "Failed to resolve log path" when the program has no data folder,
// and with "attempted to set a logger after the logging system was already initialized" when a
// logger is installed already (by this plugin or another).
#pragma once

#include <spdlog/common.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "plugins/log/log_dispatcher.h"
#include "plugins/log/log_file.h"
#include "plugins/log/log_line.h"
#include "plugins/log/log_output.h"
#include "shell/plugin.h"

namespace twinsift::plugins::log {

struct LogPluginBuilder {
  spdlog::level::level_enum level_filter = spdlog::level::trace;
  std::vector<std::pair<std::string, spdlog::level::level_enum>> target_levels;
  std::vector<std::function<bool(const LogRecord&)>> filters;
  LogFormatter formatter = format_log_line;
  std::vector<LogOutput> outputs{{LogOutput::Stdout{}}, {LogOutput::AppLogFolder{}}};
  // A log file larger than this at start-up is set aside (dated); during a run it is not checked.
  std::uint64_t max_file_size = 40000;
  // Lines below warn level are written by a thread of the log's own (log_dispatcher.h), so a
  // record never holds up the code that logs it; warnings and errors are written at once.
  bool write_in_background = false;
};

// Everything logged (trace), to standard output and the application log folder, files set aside
// beyond 40000 bytes.
LogPluginBuilder new_log_plugin_builder();

// The builder with `outputs` in place of its whole output list.
LogPluginBuilder set_log_outputs(LogPluginBuilder builder, std::vector<LogOutput> outputs);

class LogPlugin final : public shell::Plugin {
 public:
  // Log files are set aside under a dated name (LogRotation::kRenameWithDate).
  static std::unique_ptr<LogPlugin> create(LogPluginBuilder builder);

  std::string plugin_name() const override { return "log"; }
  Result<void> initialize(std::shared_ptr<shell::AppHandle> app) override;
  void handle_invoke(shell::InvokeCall call) override { invoke_handler_(std::move(call)); }

  // initialize with the outputs built from `environment` instead of the process's own.
  Result<void> initialize_with(const OutputEnvironment& environment);

  LogRotation rotation() const { return file_settings_.rotation; }

 private:
  explicit LogPlugin(LogPluginBuilder builder);

  // Taken by the one initialisation that installs the logger.
  std::optional<DispatchSettings> dispatch_settings_;
  std::vector<LogOutput> outputs_;
  std::function<void(shell::InvokeCall)> invoke_handler_;
  LogFileSettings file_settings_;
};

}  // namespace twinsift::plugins::log
