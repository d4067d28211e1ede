// The program's compiled-in identity and window: there is no configuration file.
#pragma once

#include <cstdint>
#include <span>

#include "shell/desktop_app.h"
#include "shell/plugin.h"

namespace twinsift::main {

// "Tervolin Twinsift", version "1.0.1", identifier "com.tervolin.twinsift".
shell::PackageInfo package_info();

// The one window "main": the page "index.html" at 1000 x 690, never smaller than 950 x 690.
shell::WindowConfig main_window();

// The 32 x 32 window icon as RGBA rows (compiled in from data/icons).
std::span<const std::uint8_t> window_icon_rgba();

}  // namespace twinsift::main
