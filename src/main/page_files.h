// The page's files as the window asks for them, from the table compiled into the program.
#pragma once

#include <string_view>

#include "shell/desktop_app.h"

namespace twinsift::app {

shell::AssetAnswer serve_page_file(std::string_view path);

}  // namespace twinsift::app
