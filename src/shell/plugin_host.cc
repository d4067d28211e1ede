/*
 * Keeps plugins in a name-ordered map, so every hook reaches them in name order. A page call
 * without the "plugin:" prefix goes to the application's command handler; a prefixed one is split
 * into plugin name and command and handed, with its responder, to that plugin.
 */
#include "shell/plugin_host.h"

namespace twinsift::shell {

namespace {
constexpr std::string_view kPluginPrefix = "plugin:";
}  // namespace

void PluginHost::register_plugin(std::unique_ptr<Plugin> plugin) {
  std::string name = plugin->plugin_name();
  // insert_or_assign destroys any plugin already held under the same name.
  plugins_.insert_or_assign(std::move(name), std::move(plugin));
}

Result<void> PluginHost::initialize(const std::shared_ptr<AppHandle>& app) {
  for (auto& [name, plugin] : plugins_) {
    Result<void> started = plugin->initialize(app);
    // Plugins after the failed one in name order are never initialised; those before it stay
    // started.
    if (!started) return started;
  }
  return {};
}

std::vector<std::string> PluginHost::init_scripts() const {
  std::vector<std::string> scripts;
  for (const auto& [name, plugin] : plugins_) {
    if (std::optional<std::string> script = plugin->init_script()) {
      scripts.push_back(std::move(*script));
    }
  }
  return scripts;
}

void PluginHost::window_created(std::string_view label) {
  for (auto& [name, plugin] : plugins_) plugin->window_created(label);
}

void PluginHost::page_loaded(std::string_view label, std::string_view address) {
  for (auto& [name, plugin] : plugins_) plugin->page_loaded(label, address);
}

void PluginHost::app_event(AppEvent event) {
  for (auto& [name, plugin] : plugins_) plugin->app_event(event);
}

void PluginHost::invoke(std::string_view name, std::string arguments, InvokeResponder respond) {
  if (!name.starts_with(kPluginPrefix)) {
    commands_(name, std::move(arguments), std::move(respond));
    return;
  }
  // "plugin:NAME|command"; a name without the bar names a plugin and an empty command.
  const std::string_view rest = name.substr(kPluginPrefix.size());
  // Example: "plugin:log|write" gives plugin "log" and command "write"; "plugin:log" gives "log"
  // and an empty command; "plugin:" gives an empty plugin name, which finds nothing unless a
  // plugin is registered under "".
  const std::size_t bar = rest.find('|');
  const std::string_view plugin_name = rest.substr(0, bar);
  const std::string_view command =
      bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  const auto found = plugins_.find(plugin_name);
  if (found == plugins_.end()) {
    // The unknown plugin's responder is answered here, so every path calls it exactly once.
    respond(plugin_not_found(plugin_name));
    return;
  }
  found->second->handle_invoke(
      InvokeCall{std::string(command), std::move(arguments), std::move(respond)});
}

}  // namespace twinsift::shell
