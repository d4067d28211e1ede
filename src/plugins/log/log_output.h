// The configured outputs of the log plugin and how they are built at start-up:
//
// - Stdout, Stderr: the console stream, each line ended by a line feed;
// - Folder: the log file (log_file.h) in the given folder;
// - AppLogFolder: the log file in "logs" in the program's data folder
//   (platform/data_directory.h); without a data folder the start fails with "Failed to resolve
//   log path";
// - WebView: the page (webview_logger.h).
//
// The log file is named after the application's product name: "<product name>.log".
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/console.h"
#include "platform/result.h"
#include "plugins/log/line_sink.h"
#include "plugins/log/log_file.h"
#include "shell/plugin.h"

namespace twinsift::plugins::log {

struct LogOutput {
  struct Stdout {};
  struct Stderr {};
  struct Folder {
    std::string path;
  };
  struct AppLogFolder {};
  struct WebView {};

  std::variant<Stdout, Stderr, Folder, AppLogFolder, WebView> target;
};

// What the outputs are built from; the process's own by default, a test's by choice.
struct OutputEnvironment {
  std::shared_ptr<shell::AppHandle> app;
  std::optional<std::string> application_data_directory;
  std::shared_ptr<platform::OutputStream> standard_output;
  std::shared_ptr<platform::OutputStream> standard_error;
  std::chrono::system_clock::time_point now;  // dates a log file set aside
};

OutputEnvironment process_output_environment(std::shared_ptr<shell::AppHandle> app);

// One output per entry, in list order; the first failure ends the building.
Result<std::vector<std::shared_ptr<LineSink>>> build_log_outputs(
    const std::vector<LogOutput>& outputs, const LogFileSettings& file_settings,
    const OutputEnvironment& environment);

}  // namespace twinsift::plugins::log
