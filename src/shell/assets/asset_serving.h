// Answers the web view's requests for the page from an asset table.
//
// `request_path` is the path part of the requested URI only, as it stands in the URI ("/",
// "/history", "/assets/index-0123abcd.js"): the caller strips the scheme, host, query ("?...")
// and fragment ("#..."). A path without its leading "/" is taken as if it had one.
//
// Lookup tries, in order: the path, the path + ".html", the path + "/index.html" (no doubled "/"
// after a path that ends in "/"), then "/index.html", so "/" and every client-side route of the
// page ("/history", "/help") get the page shell and the page's router shows the route.
//   200  the entry found, decompressed, with the content type of the entry found
//   404  nothing found, not even "/index.html"
//   500  the entry found does not decompress to its stated size (a damaged table)
// 404 and 500 answer a short plain-text message.
#pragma once

#include <string>
#include <string_view>

#include "shell/assets/asset_response.h"
#include "shell/assets/asset_table.h"

namespace twinsift::shell {

AssetResponse serve_asset(AssetTable table, std::string_view request_path);

// The content type for a file path, by its extension (compared exactly: lower case).
std::string_view content_type_for(std::string_view path);

}  // namespace twinsift::shell
