// Keeps the application's plugins by name and routes the page's command calls: a name
// "plugin:NAME|command" goes to plugin NAME, any other name to the application's command
// handler. Registering a second plugin under a name replaces the first.
//
// The host runs the hooks on the thread that calls it (the main thread in the program); the
// plugins may answer their calls later from any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "shell/plugin.h"

namespace twinsift::shell {

// The application's own commands: name, the JSON text of the arguments, the responder.
using CommandHandler =
    std::function<void(std::string_view name, std::string arguments, InvokeResponder respond)>;

class PluginHost {
 public:
  explicit PluginHost(CommandHandler commands) : commands_(std::move(commands)) {}

  void register_plugin(std::unique_ptr<Plugin> plugin);

  // Initialises every plugin in name order; the first failure stops and is answered with the
  // plugin's error text.
  Result<void> initialize(const std::shared_ptr<AppHandle>& app);

  // The plugins' page scripts, in name order.
  std::vector<std::string> init_scripts() const;

  void window_created(std::string_view label);
  void page_loaded(std::string_view label, std::string_view address);
  void app_event(AppEvent event);

  // Routes one call of the page; `respond` is called exactly once.
  void invoke(std::string_view name, std::string arguments, InvokeResponder respond);

 private:
  CommandHandler commands_;
  std::map<std::string, std::unique_ptr<Plugin>, std::less<>> plugins_;
};

}  // namespace twinsift::shell
