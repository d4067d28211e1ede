/*
 * Answers whether the devices folder holds any entry whose name starts with "renderD"; a folder
 * that cannot be listed counts as having none.
 */
#include "shell/graphics_device.h"

#include "platform/filesystem.h"

namespace twinsift::shell {

bool has_render_node(std::string_view devices) {
  auto listing = platform::list_directory(devices);
  if (!listing) return false;
  for (const platform::DirectoryEntry& entry : *listing) {
    if (entry.name.starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace twinsift::shell
