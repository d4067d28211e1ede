/*
 * Compiled-in product identity and main-window settings. The window title is taken from
 * package_info, so the product name is written in one place only.
 */
#include "main/app_config.h"

namespace twinsift::main {

shell::PackageInfo package_info() {
  return shell::PackageInfo{"Tervolin Twinsift", TWINSIFT_VERSION, "com.tervolin.twinsift"};
}

shell::WindowConfig main_window() {
  shell::WindowConfig window;
  window.label = "main";
  window.title = package_info().product_name;
  window.page = "index.html";
  window.width = 1000;
  window.height = 690;
  window.min_width = 950;
  window.min_height = 690;
  window.resizable = true;
  window.decorated = true;
  return window;
}

}  // namespace twinsift::main
