// The desktop program: assembles the application (the commands, the log and store plugins, the
// page's files) and runs its window until the user closes it. Arguments are not read, except
// "--automation" in the automation build, which lets WebKit's WebDriver drive the window.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/logging.h"
#include "commands/backup_journal.h"
#include "commands/user_language.h"
#include "main/already_running.h"
#include "main/app_config.h"
#include "main/dispatch_command.h"
#include "main/page_files.h"
#include "platform/data_directory.h"
#include "platform/environment.h"
#include "platform/file_operations.h"
#include "plugins/log/log_plugin.h"
#include "plugins/store/store_plugin.h"
#include "shell/desktop_app.h"
#include "shell/plugin_host.h"

namespace {

constexpr twinsift::logging::LogTarget kLog("app::main");

bool automation_requested([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef TWINSIFT_AUTOMATION
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") return true;
  }
#endif
  return false;
}

void answer_command(std::string_view name, std::string arguments,
                    twinsift::shell::InvokeResponder respond) {
  twinsift::app::dispatch_command(
      name, std::move(arguments),
      [respond = std::move(respond)](twinsift::app::CommandAnswer answer) {
        respond(twinsift::shell::InvokeAnswer{answer.success, std::move(answer.payload)});
      });
}

// Files that a command killed midway left under their backup names go back to their places
// before the user can start anything new.
void settle_left_journals() {
  const std::optional<std::string> folder = twinsift::commands::default_journal_folder();
  if (!folder) return;
  const twinsift::commands::SettleReport report =
      twinsift::commands::settle_journals(*folder, twinsift::platform::native_file_operations());
  if (report.journals_settled > 0) {
    kLog.info("settled {} journals of interrupted runs: {} files moved back, {} backups removed",
              report.journals_settled, report.backups_moved_back, report.backups_removed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace twinsift;  // NOLINT
  platform::set_environment_variable("SPDLOG_LEVEL", "trace");

  shell::PluginHost host(answer_command);
  using logging::LogOutput;
  host.register_plugin(logging::LogPlugin::create(logging::set_log_outputs(
      logging::new_log_plugin_builder(),
      {{LogOutput::AppLogFolder{}}, {LogOutput::Stdout{}}, {LogOutput::WebView{}}})));
  host.register_plugin(std::make_unique<plugins::store::StorePlugin>());

  shell::DesktopConfig config;
  config.package = app::package_info();
  config.window = app::main_window();
  const std::span<const std::uint8_t> icon = app::window_icon_rgba();
  config.icon = shell::WindowIcon{32, 32, icon};
  config.assets = app::serve_page_file;
  config.setup = settle_left_journals;
  config.allow_automation = automation_requested(argc, argv);
  // Two programs on one data folder would each hold the store in memory, and the last to save
  // would drop the other's runs.
  if (const std::optional<std::string> data = platform::application_data_directory()) {
    config.instance_lock = *data + "/instance.lock";
  }
  config.already_running_text = app::already_running_text(commands::get_user_language());
  config.busy = [] { return app::file_commands_running() > 0; };

  const Result<shell::RunEnd> ran = shell::run_desktop_app(config, host);
  if (!ran) {
    std::fprintf(
        stderr, "%s\n",
        fmt::format("error while running the application: {}", ran.error().message).c_str());
    return EXIT_FAILURE;
  }
  return *ran == shell::RunEnd::kAlreadyRunning ? EXIT_FAILURE : EXIT_SUCCESS;
}
