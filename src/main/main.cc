// The desktop program: assembles the application (the commands, the log and store plugins, the
// page's files) and runs its window until the user closes it. Arguments are not read, except
// "--automation" in the automation build, which lets WebKit's WebDriver drive the window.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "base/quoted_text.h"
#include "base/visible_text.h"
#include "commands/backup_journal.h"
#include "commands/linked_paths_record.h"
#include "commands/user_language.h"
#include "main/already_running.h"
#include "main/app_config.h"
#include "main/dispatch_command.h"
#include "main/page_files.h"
#include "main/run_history.h"
#include "main/start_settling.h"
#include "main/unwritable_data_folder.h"
#include "platform/data_directory.h"
#include "platform/environment.h"
#include "platform/file_operations.h"
#include "plugins/log/log_plugin.h"
#include "plugins/store/store_plugin.h"
#include "shell/desktop_app.h"
#include "shell/plugin_host.h"

#ifdef TWINSIFT_AUTOMATION
#include "platform/testing/slow_file_operations.h"
#endif

namespace {

constexpr twinsift::base::LogTarget kLog("app::main");

bool automation_requested([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef TWINSIFT_AUTOMATION
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") return true;
  }
#endif
  return false;
}

// The store the left runs are added to; set before the window opens.
twinsift::plugins::store::StorePlugin* page_store = nullptr;

// Before the user can start anything new.
void settle_left_journals() {
  twinsift::main::settle_at_program_start(page_store,
                                          twinsift::platform::confined_file_operations());
}

// The automation build slows each link and copy when the environment asks, so that an
// end-to-end test can stop a deletion or a restore midway.
void slow_file_operations_when_asked() {
#ifdef TWINSIFT_AUTOMATION
  const std::optional<std::chrono::milliseconds> delay =
      twinsift::platform::testing::requested_file_delay();
  if (!delay) return;
  static twinsift::platform::testing::SlowFileOperations slow(
      twinsift::platform::confined_file_operations(), *delay);
  twinsift::main::use_file_operations(slow);
  kLog.warn("every link and copy waits {} ms first (test build)", delay->count());
#endif
}

}  // namespace

int main(int argc, char** argv) {
  using namespace twinsift;  // NOLINT
  platform::set_environment_variable("SPDLOG_LEVEL", "trace");
  slow_file_operations_when_asked();

  shell::PluginHost host(twinsift::main::dispatch_command);
  using plugins::log::LogOutput;
  plugins::log::LogPluginBuilder log_builder = plugins::log::set_log_outputs(
      plugins::log::new_log_plugin_builder(),
      {{LogOutput::AppLogFolder{}}, {LogOutput::Stdout{}}, {LogOutput::WebView{}}});
  // A command's debug records hold its whole argument and answer (up to 64 KiB each): written
  // on the command's thread, they would hold its answer up behind the file, a terminal that
  // draws slowly and the page's copy.
  log_builder.write_in_background = true;
  host.register_plugin(plugins::log::LogPlugin::create(std::move(log_builder)));
  auto store = std::make_unique<plugins::store::StorePlugin>();
  page_store = store.get();
  // A restore makes a missing path anew only where the back end's record of the runs still in
  // the history names it.
  twinsift::main::use_recorded_paths([]() -> Result<commands::RecordedPaths> {
    const std::optional<std::string> folder = commands::default_journal_folder();
    if (!folder) return plain_error("the program's data folder is unknown");
    return twinsift::main::recorded_paths(*page_store,
                                          commands::linked_paths_record_beside(*folder));
  });
  host.register_plugin(std::move(store));

  shell::DesktopConfig config;
  config.package = twinsift::main::package_info();
  config.window = twinsift::main::main_window();
  const std::span<const std::uint8_t> icon = twinsift::main::window_icon_rgba();
  config.icon = shell::WindowIcon{32, 32, icon};
  config.assets = twinsift::main::serve_page_file;
  config.setup = settle_left_journals;
  config.allow_automation = automation_requested(argc, argv);
  // Two programs on one data folder would each hold the store in memory, and the last to save
  // would drop the other's runs.
  if (const std::optional<std::string> data = platform::application_data_directory()) {
    config.instance_lock = *data + "/instance.lock";
  }
  const std::string language = commands::get_user_language();
  config.already_running_text = twinsift::main::already_running_text(language);
  config.unwritable_data_folder_text = [language](std::string_view folder, std::string_view cause) {
    twinsift::main::UnwritableDataFolderText text =
        twinsift::main::unwritable_data_folder_text(language, folder, cause);
    return shell::MessageText{std::move(text.headline), std::move(text.details)};
  };
  // A close waits for a running deletion or restore, and a while for the page to store the run it
  // answered; not for ever: a run the page cannot store stays in its journal for the next start.
  config.busy = [last_work = std::chrono::steady_clock::time_point{}]() mutable {
    const auto now = std::chrono::steady_clock::now();
    if (twinsift::main::file_commands_running() > 0) {
      last_work = now;
      return true;
    }
    return twinsift::main::runs_awaiting_record() && now - last_work < std::chrono::seconds(30);
  };

  const Result<shell::RunEnd> ran = shell::run_desktop_app(config, host);
  // The records still queued for the log's outputs reach them before the program ends.
  base::flush_log();
  if (!ran) {
    std::fprintf(
        stderr, "%s\n",
        fmt::format("error while running the application: {}", ran.error().message).c_str());
    return EXIT_FAILURE;
  }
  return *ran == shell::RunEnd::kAlreadyRunning ? EXIT_FAILURE : EXIT_SUCCESS;
}
