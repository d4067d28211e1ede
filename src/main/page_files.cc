/*
 * Answers each path the window asks for by passing it, with the page's asset table, to the shared
 * asset server.
 */
#include "main/page_files.h"

#include "shell/assets/asset_serving.h"
#include "shell/assets/asset_table.h"

namespace twinsift::main {

shell::AssetResponse serve_page_file(std::string_view path) {
  return shell::serve_asset(shell::page_assets(), path);
}

}  // namespace twinsift::main
