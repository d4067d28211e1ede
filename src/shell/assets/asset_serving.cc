/*
 * Answers page-file requests from the embedded asset table. The request path gets a leading "/"
 * and is looked up with fallbacks; the entry found is then decompressed and given a content type
 * from its own path.
 */
#include "shell/assets/asset_serving.h"

#include <array>
#include <utility>

#include "shell/assets/asset_decompression.h"

namespace twinsift::shell {
namespace {

constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

const AssetEntry* find_with_fallbacks(AssetTable table, const std::string& path) {
  const std::string directory_index =
      path.ends_with('/') ? path + "index.html" : path + "/index.html";
  // For "/docs" the candidates are tried in order: "/docs", "/docs.html", then "/docs/index.html".
  // If none exists, "/index.html" is served, so a 404 happens only when that is missing too.
  for (const std::string& candidate : {path, path + ".html", directory_index}) {
    if (const AssetEntry* entry = find_asset(table, candidate)) return entry;
  }
  return find_asset(table, "/index.html");
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".json", "application/json"},
      {".png", "image/png"},
  }};
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Only the last dot of the last segment counts, so "a.tar.gz" gives ".gz" and falls to the
  // octet-stream default.
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    for (const auto& [extension, type] : kTypes) {
      if (name.substr(dot) == extension) return type;
    }
  }
  return "application/octet-stream";
}

AssetResponse serve_asset(AssetTable table, std::string_view request_path) {
  std::string path(request_path);
  if (!path.starts_with('/')) path.insert(0, 1, '/');
  const AssetEntry* entry = find_with_fallbacks(table, path);
  if (entry == nullptr) {
    return {404, std::string(kPlainText), "not found: " + path};
  }
  Result<std::string> body = decompress_asset(*entry);
  if (!body) return {500, std::string(kPlainText), body.error().message};
  // The type follows the entry that was found, so a fallback to "/index.html" is served as
  // text/html.
  return {200, std::string(content_type_for(entry->path)), std::move(body).value()};
}

}  // namespace twinsift::shell
