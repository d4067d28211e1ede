// The page's files as the window asks for them, from the table compiled into the program.
#pragma once

#include <string_view>

#include "shell/assets/asset_response.h"

namespace twinsift::main {

shell::AssetResponse serve_page_file(std::string_view path);

}  // namespace twinsift::main
