// Store names lead to files directly in the data folder and nowhere else: whatever a refused
// name is used with, nothing anywhere changes.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "plugins/store/store_calls.h"
#include "plugins/store/store_plugin.h"
#include "scratch_dir.h"

namespace twinsift::plugins::store {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

// Every entry below `root` (links not followed) with its kind and content or target.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_symlink()) {
      entries[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[name] = "folder";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      entries[name] = "file " + content.str();
    }
  }
  return entries;
}

TEST(StorePaths, NamesThatLeadElsewhereAreRefusedAndTouchNothing) {
  const twinsift::testing::ScratchDir dir("store-paths");
  const fs::path data = dir.path() / "data";
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(data / "sub");
  fs::create_directories(outside);
  dir.write("outside/x", R"({"secret":1})");
  dir.write("outside/.atoms-storage.dat", R"({"outside":1})");
  dir.write("data/.atoms-storage.dat", R"({"inside":1})");
  dir.write("data/sub/file.dat", R"({"sub":1})");
  fs::create_symlink(outside, data / "folder-link");

  StorePlugin plugin(data.string());
  const auto before = snapshot(dir.path());
  const std::string names[] = {
      "",
      (outside / "x").string(),
      "/",
      ".",
      "..",
      "../outside/x",
      "../outside/.atoms-storage.dat",
      "a/../../outside/x",
      "sub/../../outside/x",
      "./../outside/x",
      "sub/file.dat",  // sub-folders are refused too
      "folder-link/x",
      std::string("x\0/../../outside/x", 18),
      std::string(".atoms-storage.dat\0", 19),
  };
  for (const std::string& name : names) {
    const nlohmann::json key_args{{"path", name}, {"key", "secret"}};
    const nlohmann::json set_args{{"path", name}, {"key", "secret"}, {"value", 2}};
    const nlohmann::json path_args{{"path", name}};
    for (const auto& [command, arguments] : {std::pair{"has", key_args},
                                             {"get", key_args},
                                             {"delete", key_args},
                                             {"set", set_args},
                                             {"save", path_args},
                                             {"load", path_args}}) {
      const shell::InvokeAnswer answer = testing::call(plugin, command, arguments);
      EXPECT_FALSE(answer.success) << command << " `" << name << "`: " << answer.payload;
      EXPECT_THAT(answer.payload, StartsWith("invalid store path `"))
          << command << " `" << name << "`";
    }
  }
  plugin.app_event(shell::AppEvent::kExit);
  EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(StorePaths, PlainNamesInTheFolderAreUsed) {
  const twinsift::testing::ScratchDir dir("store-paths");
  StorePlugin plugin(dir.path().string());
  // Dots inside a name are no step up.
  for (const std::string name :
       {".atoms-storage.dat", "..hidden", "a..b", "...", "name with space"}) {
    const shell::InvokeAnswer set =
        testing::call(plugin, "set", nlohmann::json{{"path", name}, {"key", "k"}, {"value", name}});
    EXPECT_TRUE(set.success) << name << ": " << set.payload;
    EXPECT_TRUE(testing::call(plugin, "save", nlohmann::json{{"path", name}}).success) << name;
    EXPECT_TRUE(fs::is_regular_file(dir.path() / name)) << name;
  }
}

}  // namespace
}  // namespace twinsift::plugins::store
