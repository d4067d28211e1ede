// The asset table compiled into the program, checked against the page's build output it was made
// from (TWINSIFT_PAGE_BUILD_DIR, in the build folder).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>

#include "shell/assets/asset_decompression.h"
#include "shell/assets/asset_serving.h"
#include "shell/assets/asset_table.h"

namespace twinsift::shell {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes so comparisons are exact; a file that cannot be opened yields
// an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Path in the table ("/assets/x.js") -> file content, for every file of the build output.
std::map<std::string, std::string> built_files() {
  // TWINSIFT_PAGE_BUILD_DIR is set by the build as the page's output folder.
  const fs::path root = TWINSIFT_PAGE_BUILD_DIR;
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.is_regular_file()) {
      // Keys take the table's form on every platform: "assets/x.js" under the root becomes
      // "/assets/x.js" with forward slashes.
      files["/" + item.path().lexically_relative(root).generic_string()] = read_file(item.path());
    }
  }
  return files;
}

// at() throws if the build output has no index.html, which fails the calling test.
std::string shell_document() { return built_files().at("/index.html"); }

// The one path in the shell that matches `pattern`'s first group.
std::string referenced_asset(const std::string& shell, const std::string& pattern) {
  std::smatch match;
  // EXPECT rather than ASSERT: on no match the test goes on and an empty path is returned below.
  EXPECT_TRUE(std::regex_search(shell, match, std::regex(pattern))) << pattern;
  return match.size() > 1 ? match[1].str() : std::string();
}

std::string script_path() {
  return referenced_asset(shell_document(),
                          R"re(<script type="module" crossorigin src="(/assets/[^"]+\.js)">)re");
}

TEST(PageAssets, EveryEntryDecompressesToItsBuiltFile) {
  const std::map<std::string, std::string> files = built_files();
  const AssetTable table = page_assets();
  // Equal counts plus every entry found in the map means table and build output hold the same set
  // of files.
  ASSERT_EQ(table.size(), files.size());
  for (const AssetEntry& entry : table) {
    SCOPED_TRACE(std::string(entry.path));
    const auto file = files.find(std::string(entry.path));
    ASSERT_NE(file, files.end());
    EXPECT_EQ(entry.size, file->second.size());
    Result<std::string> body = decompress_asset(entry);
    ASSERT_TRUE(body.ok()) << body.error().message;
    // Compared under EXPECT_TRUE so a mismatch prints no file bodies.
    EXPECT_TRUE(*body == file->second);
    // Sorted and each path once, or the binary search would miss it.
    EXPECT_EQ(find_asset(table, entry.path), &entry);
  }
}

TEST(PageAssets, NamesUnderAssetsCarryTheirContentTag) {
  // A name, a dash, eight lower-case hex digits and a lower-case extension, e.g.
  // "/assets/index-0123abcd.js"; "/index.html" is the only exemption.
  const std::regex tagged(R"(^/assets/[^/]+-[0-9a-f]{8}\.[a-z0-9]+$)");
  for (const AssetEntry& entry : page_assets()) {
    if (entry.path == "/index.html") continue;
    EXPECT_TRUE(std::regex_match(entry.path.begin(), entry.path.end(), tagged)) << entry.path;
  }
  EXPECT_NE(find_asset(page_assets(), "/index.html"), nullptr);
}

// Every extension present in the build output must be one content_type_for knows.
TEST(PageAssets, EveryKindShippedHasItsContentType) {
  for (const AssetEntry& entry : page_assets()) {
    EXPECT_NE(content_type_for(entry.path), "application/octet-stream") << entry.path;
  }
}

TEST(PageAssets, TheShellLoadsTheScriptAndTheStyleSheet) {
  const AssetResponse response = serve_asset(page_assets(), "/index.html");
  ASSERT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, "text/html");
  const std::string& shell = response.body;
  EXPECT_NE(shell.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(shell.find("<html lang=\"en\">"), std::string::npos);

  const std::string script = script_path();
  const std::string style = referenced_asset(
      shell, R"re(<link rel="stylesheet" crossorigin href="(/assets/[^"]+\.css)">)re");
  const AssetResponse script_response = serve_asset(page_assets(), script);
  EXPECT_EQ(script_response.status, 200);
  EXPECT_EQ(script_response.content_type, "text/javascript");
  // A script body equal to the shell would mean the script path fell back to the shell.
  EXPECT_NE(script_response.body, shell);
  const AssetResponse style_response = serve_asset(page_assets(), style);
  EXPECT_EQ(style_response.status, 200);
  EXPECT_EQ(style_response.content_type, "text/css");
  EXPECT_NE(style_response.body.find(".grid-cell-text-shorten div span"), std::string::npos);
  EXPECT_NE(style_response.body.find("font-family:Roboto"), std::string::npos);
}

TEST(PageAssets, RootAndClientRoutesServeTheShell) {
  const std::string shell = shell_document();
  // "index.html" without its leading "/" is served too.
  for (const char* request : {"/", "/history", "/help", "/error", "index.html"}) {
    const AssetResponse response = serve_asset(page_assets(), request);
    EXPECT_EQ(response.status, 200) << request;
    EXPECT_EQ(response.content_type, "text/html") << request;
    EXPECT_TRUE(response.body == shell) << request;
  }
}

TEST(PageAssets, TheScriptWithAnUpperCaseExtensionIsNotTheScript) {
  std::string path = script_path();
  ASSERT_TRUE(path.ends_with(".js"));
  const std::string script = serve_asset(page_assets(), path).body;
  // Turns the trailing "js" into "JS", e.g. "/assets/index-0123abcd.js" into
  // "/assets/index-0123abcd.JS".
  path.replace(path.size() - 2, 2, "JS");

  const AssetResponse response = serve_asset(page_assets(), path);
  // Lookup is case-sensitive, so this request must not return the script.
  EXPECT_FALSE(response.body == script);
  EXPECT_NE(response.content_type, "text/javascript");
}

}  // namespace
}  // namespace twinsift::shell
