// Whether the machine offers WebKit a graphics device to draw with. A device the kernel's
// graphics drivers can render on has a render node (renderD128, ...) in /dev/dri. Without one,
// all GL the web view gets is Mesa's software rasteriser: composited drawing then costs the
// processor more than drawing directly, adds about 65 MiB to the web process, and compiles
// shaders on the first start in a new home (about a second). So the window draws without
// compositing exactly there, and keeps WebKit's own choice wherever a device is found.
#pragma once

#include <string_view>

namespace twinsift::shell {

inline constexpr std::string_view kGraphicsDevices = "/dev/dri";

// Whether `devices` (normally kGraphicsDevices) lists a render node. A folder that is missing or
// cannot be read lists none.
bool has_render_node(std::string_view devices);

}  // namespace twinsift::shell
