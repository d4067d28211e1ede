// Which of WebKit's renderers the window uses. The DMA-BUF renderer passes frames between the web
// process and the window as GPU buffers. On a machine without a GPU render node (a virtual
// machine, a display without hardware) it has to emulate them, and then every change of the
// page's layers (a dialog opening, a screen changing) holds up painting for about a second; the
// shared-memory renderer paints the same page without that wait. So without a render node the
// program asks WebKit for the shared-memory renderer. A choice already made in the environment
// (WEBKIT_DISABLE_DMABUF_RENDERER set to anything) stands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace twinsift::shell {

inline constexpr std::string_view kRendererVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";
inline constexpr std::string_view kDeviceFolder = "/dev/dri";

// The value to give kRendererVariable, if any: `already_set` tells whether the environment has
// it; `devices` are the names in kDeviceFolder (none when the folder is missing).
std::optional<std::string> renderer_variable_value(bool already_set,
                                                   const std::vector<std::string>& devices);

// Applies the choice to this process's environment. Call before the web view starts its
// processes and before other threads run.
void choose_renderer();

}  // namespace twinsift::shell
