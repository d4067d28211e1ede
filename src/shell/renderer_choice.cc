/*
 * Decides whether to set the variable that turns off WebKit's DMA-BUF renderer: choose_renderer
 * gathers the device folder's names and whether the variable exists, and renderer_variable_value,
 * which depends only on its arguments, makes the choice.
 */
#include "shell/renderer_choice.h"

#include <algorithm>

#include "platform/environment.h"
#include "platform/filesystem.h"

namespace twinsift::shell {

std::optional<std::string> renderer_variable_value(bool already_set,
                                                   const std::vector<std::string>& devices) {
  if (already_set) return std::nullopt;
  // Render nodes are named renderD128 and up; cardN nodes alone drive displays, not rendering.
  const bool render_node = std::any_of(devices.begin(), devices.end(), [](const std::string& name) {
    return name.starts_with("renderD");
  });
  if (render_node) return std::nullopt;
  // Example: a listing of only "card0" has no render node, so the variable is set to "1".
  return "1";
}

void choose_renderer() {
  std::vector<std::string> devices;
  // A missing or unreadable folder leaves the list empty, which counts as no render node.
  if (auto entries = platform::list_directory(kDeviceFolder)) {
    for (const platform::DirectoryEntry& entry : *entries) devices.push_back(entry.name);
  }
  const bool already_set = platform::environment_variable(kRendererVariable).has_value();
  if (std::optional<std::string> value = renderer_variable_value(already_set, devices)) {
    platform::set_environment_variable(kRendererVariable, *value);
  }
}

}  // namespace twinsift::shell
