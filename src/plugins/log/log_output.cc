/*
 * Turns the configured outputs into line sinks in the same order. build_log_outputs visits each
 * output variant with OutputBuilder, which makes stream sinks for standard output and error, a
 * file sink for a folder or the app's log folder, and a web view sink. process_output_environment
 * captures the data directory, streams and current time once, so every file output of one build is
 * dated by the same instant.
 */
#include "plugins/log/log_output.h"

#include "platform/data_directory.h"
#include "plugins/log/stream_line_sink.h"
#include "plugins/log/webview_logger.h"

namespace twinsift::plugins::log {
namespace {

Result<std::shared_ptr<LineSink>> file_output(const std::string& folder,
                                              const LogFileSettings& file_settings,
                                              const OutputEnvironment& environment) {
  // The file is named after the product: a product name X logs to "X.log" in the folder.
  const std::string file_name = environment.app->package_info().product_name + ".log";
  Result<platform::AppendFile> file =
      open_log_file(folder, file_name, file_settings, environment.now);
  if (!file) return file.error();
  // Converted to the base pointer so every alternative returns the same Result type for
  // std::visit.
  return std::shared_ptr<LineSink>(std::make_shared<LogFileSink>(std::move(*file)));
}

struct OutputBuilder {
  const LogFileSettings& file_settings;
  const OutputEnvironment& environment;

  Result<std::shared_ptr<LineSink>> operator()(const LogOutput::Stdout&) const {
    return std::shared_ptr<LineSink>(std::make_shared<StreamLineSink>(environment.standard_output));
  }
  Result<std::shared_ptr<LineSink>> operator()(const LogOutput::Stderr&) const {
    return std::shared_ptr<LineSink>(std::make_shared<StreamLineSink>(environment.standard_error));
  }
  Result<std::shared_ptr<LineSink>> operator()(const LogOutput::Folder& folder) const {
    return file_output(folder.path, file_settings, environment);
  }
  Result<std::shared_ptr<LineSink>> operator()(const LogOutput::AppLogFolder&) const {
    // Without a resolvable data directory there is nowhere to put the app's logs, so the build
    // fails.
    if (!environment.application_data_directory) return plain_error("Failed to resolve log path");
    return file_output(*environment.application_data_directory + "/logs", file_settings,
                       environment);
  }
  Result<std::shared_ptr<LineSink>> operator()(const LogOutput::WebView&) const {
    return std::shared_ptr<LineSink>(std::make_shared<WebViewLogger>(environment.app));
  }
};

}  // namespace

OutputEnvironment process_output_environment(std::shared_ptr<shell::AppHandle> app) {
  return OutputEnvironment{std::move(app), platform::application_data_directory(),
                           platform::standard_output(), platform::standard_error(),
                           std::chrono::system_clock::now()};
}

Result<std::vector<std::shared_ptr<LineSink>>> build_log_outputs(
    const std::vector<LogOutput>& outputs, const LogFileSettings& file_settings,
    const OutputEnvironment& environment) {
  std::vector<std::shared_ptr<LineSink>> built;
  built.reserve(outputs.size());
  const OutputBuilder builder{file_settings, environment};
  for (const LogOutput& output : outputs) {
    Result<std::shared_ptr<LineSink>> made = std::visit(builder, output.target);
    // The first failure ends the build; the sinks built so far are dropped with built, and only
    // the error is returned.
    if (!made) return made.error();
    built.push_back(std::move(*made));
  }
  return built;
}

}  // namespace twinsift::plugins::log
