/*
 * Builds the log plugin from its builder and installs its logger at initialisation. The builder's
 * filter, levels, formatter and background flag wait in dispatch_settings_ until the outputs are
 * built, then move into a LogDispatcher that becomes the process logger. initialize reads the
 * process's own environment, while initialize_with takes one from the caller. A failed output
 * build returns before the settings are taken, so a later call may try again.
 */
#include "plugins/log/log_plugin.h"

#include "base/logging.h"
#include "plugins/log/log_command.h"

namespace twinsift::plugins::log {
namespace {

constexpr std::string_view kAlreadyInstalled =
    "attempted to set a logger after the logging system was already initialized";

}  // namespace

LogPluginBuilder new_log_plugin_builder() { return LogPluginBuilder{}; }

LogPluginBuilder set_log_outputs(LogPluginBuilder builder, std::vector<LogOutput> outputs) {
  builder.outputs = std::move(outputs);
  return builder;
}

// file_settings_ takes the builder's max_file_size, always renames set-aside files with a date,
// and keeps the default limit of LogFileSettings for set-aside bytes.
LogPlugin::LogPlugin(LogPluginBuilder builder)
    : dispatch_settings_(DispatchSettings{builder.level_filter, std::move(builder.target_levels),
                                          std::move(builder.filters), std::move(builder.formatter),
                                          base::kMaxLogRecordBytes, builder.write_in_background}),
      outputs_(std::move(builder.outputs)),
      invoke_handler_(log_command_handler),
      file_settings_{builder.max_file_size, LogRotation::kRenameWithDate,
                     LogFileSettings{}.max_set_aside_bytes} {}

Result<void> LogPlugin::initialize(std::shared_ptr<shell::AppHandle> app) {
  return initialize_with(process_output_environment(std::move(app)));
}

Result<void> LogPlugin::initialize_with(const OutputEnvironment& environment) {
  // This plugin's logger is installed already: a second one would be refused the same way.
  if (!dispatch_settings_) return plain_error(std::string(kAlreadyInstalled));
  Result<std::vector<std::shared_ptr<LineSink>>> outputs =
      build_log_outputs(outputs_, file_settings_, environment);
  if (!outputs) return outputs.error();
  // std::exchange empties dispatch_settings_ before install_process_logger runs, so any later call
  // on this plugin stops at the check above, whatever the install returned.
  auto dispatcher =
      std::make_shared<LogDispatcher>(*std::exchange(dispatch_settings_, std::nullopt),
                                      std::move(*outputs), environment.standard_error);
  // The logger lets every level through (trace is the lowest), and the level filter is left to the
  // dispatch settings.
  return base::install_process_logger({std::move(dispatcher)}, spdlog::level::trace);
}

// The constructor is private, so std::make_unique cannot reach it; create calls new itself.
std::unique_ptr<LogPlugin> LogPlugin::create(LogPluginBuilder builder) {
  return std::unique_ptr<LogPlugin>(new LogPlugin(std::move(builder)));
}

}  // namespace twinsift::plugins::log
