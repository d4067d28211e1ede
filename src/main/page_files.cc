#include "main/page_files.h"

namespace twinsift::app {

shell::AssetAnswer serve_page_file(std::string_view path) {
  (void)path;
  return shell::AssetAnswer{
      200, "text/html",
      R"(<!doctype html><html lang="en"><head><meta charset="utf-8"><title>t</title></head><body><h1 id="h">hello</h1><script>
window.twinsift.invoke('get_user_language').then(v => document.getElementById('h').textContent = 'lang ' + v, e => document.getElementById('h').textContent = 'err ' + e);
</script></body></html>)"};
}

}  // namespace twinsift::app
