#include "main/page_files.h"

#include "shell/assets/asset_serving.h"
#include "shell/assets/asset_table.h"

namespace twinsift::app {

shell::AssetAnswer serve_page_file(std::string_view path) {
  shell::AssetResponse response = shell::serve_asset(shell::page_assets(), path);
  return shell::AssetAnswer{response.status, std::move(response.content_type),
                            std::move(response.body)};
}

}  // namespace twinsift::app
