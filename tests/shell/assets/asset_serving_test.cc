/*
 * Tests the asset table's lookup, serving and content-type functions against small tables built by
 * FakeAssetTable, whose entries hold compressed bytes and the uncompressed size. find_asset is
 * checked for exact, case-sensitive matches only. serve_asset is checked for its order of
 * fallbacks (exact path, then path plus ".html", then the folder's index.html, then the shell
 * "/index.html"), for a 404 when the shell is absent, for byte-exact bodies, and for a 500 when an
 * entry's stream or stated size is damaged. content_type_for is checked to map only known
 * lower-case extensions.
 */
#include "shell/assets/asset_serving.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/assets/asset_decompression.h"
#include "shell/assets/asset_table.h"
#include "shell/assets/fake_asset_table.h"

namespace twinsift::shell {
namespace {

using testing::FakeAssetTable;

// One expected lookup: `found` is the path of the entry find_asset must return for `path`.
struct Lookup {
  const char* path;
  const char* found;  // nullptr: no entry
};

TEST(FindAsset, MatchesThePathExactly) {
  const FakeAssetTable fake(
      {{"/a.js", "a"}, {"/assets/b-0123abcd.css", "b"}, {"/index.html", "i"}});
  // find_asset folds no case, adds no leading "/", trims no trailing "/" and adds no extension, so
  // "/a.jsx", "/a" and "a.js" all miss.
  const Lookup cases[] = {
      {"/a.js", "/a.js"},
      {"/assets/b-0123abcd.css", "/assets/b-0123abcd.css"},
      {"/index.html", "/index.html"},
      {"/A.js", nullptr},
      {"/a.JS", nullptr},
      {"a.js", nullptr},
      {"/a", nullptr},
      {"/a.js/", nullptr},
      {"/a.jsx", nullptr},
      {"/assets/b-0123abcd", nullptr},
      {"", nullptr},
      {"/", nullptr},
  };
  for (const Lookup& c : cases) {
    const AssetEntry* entry = find_asset(fake.table(), c.path);
    if (c.found == nullptr) {
      EXPECT_EQ(entry, nullptr) << c.path;
    } else {
      ASSERT_NE(entry, nullptr) << c.path;
      EXPECT_EQ(entry->path, c.found);
    }
  }
  // An empty table must answer nullptr rather than search zero entries.
  EXPECT_EQ(find_asset({}, "/index.html"), nullptr);
}

TEST(ServeAsset, FallsBackToHtmlThenFolderIndexThenTheShell) {
  const FakeAssetTable fake({
      {"/index.html", "shell"},
      {"/x.html", "x page"},
      {"/dir/index.html", "dir index"},
      {"/both", "both itself"},
      {"/both.html", "both as html"},
      {"/pick.html", "pick as html"},
      {"/pick/index.html", "pick as folder"},
  });
  // "/both" shows the exact path beats ".html", "/pick" shows ".html" beats the folder index, and
  // "/dir/" shows a trailing "/" still reaches the index; unlike find_asset, "x" without its "/"
  // is still served.
  const struct {
    const char* request;
    const char* body;
  } cases[] = {
      {"/x", "x page"},         {"/x.html", "x page"},
      {"/dir", "dir index"},    {"/dir/", "dir index"},
      {"/both", "both itself"}, {"/pick", "pick as html"},
      {"/", "shell"},           {"", "shell"},
      {"/history", "shell"},    {"/dir/missing.js", "shell"},
      {"/X", "shell"},          {"x", "x page"},
  };
  for (const auto& c : cases) {
    const AssetResponse response = serve_asset(fake.table(), c.request);
    EXPECT_EQ(response.status, 200) << c.request;
    EXPECT_EQ(response.body, c.body) << c.request;
  }
  // The type is the one of the entry served, not of the path asked for.
  EXPECT_EQ(serve_asset(fake.table(), "/history").content_type, "text/html");
  EXPECT_EQ(serve_asset(fake.table(), "/x").content_type, "text/html");
  // "/both" has no extension, so the entry served gets the fallback type.
  EXPECT_EQ(serve_asset(fake.table(), "/both").content_type, "application/octet-stream");
}

// With no "/index.html" in the table, every request that would fall back to the shell ends in 404
// instead.
TEST(ServeAsset, AnswersNotFoundWithoutTheShell) {
  const FakeAssetTable fake({{"/app.js", "let a;"}, {"/docs/index.html", "docs"}});

  for (const char* request : {"/", "/history", "/app", "/APP.js"}) {
    const AssetResponse response = serve_asset(fake.table(), request);
    EXPECT_EQ(response.status, 404) << request;
    EXPECT_EQ(response.content_type, "text/plain; charset=utf-8");
  }
  // The folder-index step works on its own, without a shell in the table.
  EXPECT_EQ(serve_asset(fake.table(), "/docs").body, "docs");
  EXPECT_EQ(serve_asset({}, "/index.html").status, 404);
}

TEST(ServeAsset, ServesEmptyAndBinaryFilesByteForByte) {
  std::string binary;
  // 7919 is odd, so multiplying by it modulo 256 visits every byte value once per 256 bytes, zero
  // included; e.g. i = 1 gives 239.
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 7919) % 256));
  const FakeAssetTable fake({{"/empty.json", ""}, {"/image.png", binary}});

  // An empty file is a found entry: status 200 with an empty body, not a 404.
  const AssetResponse empty = serve_asset(fake.table(), "/empty.json");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "");
  EXPECT_EQ(empty.content_type, "application/json");
  const AssetResponse image = serve_asset(fake.table(), "/image.png");
  EXPECT_EQ(image.status, 200);
  EXPECT_EQ(image.body, binary);
  EXPECT_EQ(image.content_type, "image/png");
}

// Each case damages one entry in a different way and expects serve_asset to answer 500 naming the
// path.
TEST(ServeAsset, AnswersADamagedEntryWithAnError) {
  const std::string script(2000, 'x');
  const std::vector<std::uint8_t> garbage = {0x1b, 0xff, 0x00, 0x42, 0x99, 0x13, 0x37, 0x00};
  const std::vector<std::uint8_t> other = FakeAssetTable::compress("a different file");
  const struct {
    const char* fault;
    std::function<void(AssetEntry&)> damage;
  } cases[] = {
      {"garbage", [&](AssetEntry& e) { e.compressed = garbage; }},
      {"no bytes", [](AssetEntry& e) { e.compressed = {}; }},
      {"cut short",
       [](AssetEntry& e) { e.compressed = e.compressed.first(e.compressed.size() / 2); }},
      {"stated size too small", [](AssetEntry& e) { e.size -= 1; }},
      {"stated size too large", [](AssetEntry& e) { e.size += 1; }},
      {"another file's stream", [&](AssetEntry& e) { e.compressed = other; }},
  };
  for (const auto& c : cases) {
    // A fresh table per case, since each damage changes the entry in place; sorting puts
    // "/assets/…" before "/index.html", so entry 0 is the script.
    FakeAssetTable fake({{"/assets/app-0123abcd.js", script}, {"/index.html", "shell"}});
    c.damage(fake.entry(0));

    const AssetResponse response = serve_asset(fake.table(), "/assets/app-0123abcd.js");
    EXPECT_EQ(response.status, 500) << c.fault;
    EXPECT_EQ(response.content_type, "text/plain; charset=utf-8") << c.fault;
    EXPECT_NE(response.body.find("/assets/app-0123abcd.js"), std::string::npos) << c.fault;
    // decompress_asset on the same damaged entry must also report failure.
    EXPECT_FALSE(decompress_asset(fake.entry(0)).ok()) << c.fault;
  }
}

TEST(ContentTypeFor, FollowsTheLowerCaseExtension) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-0123abcd.js", "text/javascript"},
      {"/assets/style-0123abcd.css", "text/css"},
      {"/assets/logo-0123abcd.svg", "image/svg+xml"},
      {"/assets/roboto-latin-400-normal-0123abcd.woff2", "font/woff2"},
      {"/assets/roboto-latin-400-normal-0123abcd.woff", "font/woff"},
      {"/manifest.json", "application/json"},
      {"/assets/icon-0123abcd.png", "image/png"},
      {"/assets/index-0123abcd.JS", "application/octet-stream"},
      {"/assets/index-0123abcd.mjs", "application/octet-stream"},
      {"/assets/index-0123abcd.js.map", "application/octet-stream"},
      {"/folder.html/file", "application/octet-stream"},
      {"/html", "application/octet-stream"},
      {"/", "application/octet-stream"},
  };
  // Only the last extension of the last path segment counts: ".JS", ".mjs", ".js.map",
  // "/folder.html/file" and "/html" all get the fallback type.
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace twinsift::shell
