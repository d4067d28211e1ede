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
       {".atoms-storage.dat", "..hidden.dat", "a..b.dat", "...dat", "name with space.dat"}) {
    const shell::InvokeAnswer set =
        testing::call(plugin, "set", nlohmann::json{{"path", name}, {"key", "k"}, {"value", name}});
    EXPECT_TRUE(set.success) << name << ": " << set.payload;
    EXPECT_TRUE(testing::call(plugin, "save", nlohmann::json{{"path", name}}).success) << name;
    EXPECT_TRUE(fs::is_regular_file(dir.path() / name)) << name;
  }
}

// The page reaches its own store files and nothing else the program keeps in the data folder:
// a name of the journal folder once moved that folder aside as an "unreadable store", after
// which runs cut short were never settled.
TEST(StorePaths, OnlyStoreFileNamesAreAcceptedAndTheProgramsOwnEntriesStay) {
  const twinsift::testing::ScratchDir dir("store-paths");
  const fs::path data = dir.path() / "data";
  fs::create_directories(data / "journal");
  fs::create_directories(data / "logs");
  dir.write("data/journal/1-1-ab.journal", "{\"journal\":2}\n");
  dir.write("data/logs/Tervolin Twinsift.log", "a record\n");
  dir.write("data/instance.lock", "");
  dir.write("data/.atoms-storage.dat.unreadable-20260101T000000Z", "kept aside");
  dir.write("data/store.json", R"({"k":1})");
  dir.write("data/notes.txt", "not JSON");

  struct Case {
    std::string name;
    bool accepted;
  };
  const Case cases[] = {
      {".atoms-storage.dat", true},
      {"second.dat", true},
      {"..hidden.dat", true},
      {"journal", false},
      {"logs", false},
      {"instance.lock", false},
      {".atoms-storage.dat.unreadable-20260101T000000Z", false},
      {".atoms-storage.dat.tmp-AbCdEf", false},
      {".atoms-storage.dat.redo", false},
      {"store.json", false},
      {"notes.txt", false},
      {".dat", false},
      {"upper.DAT", false},
      {"store.dat.", false},
      {"journal/1-1-ab.journal", false},
      {"logs/Tervolin Twinsift.log", false},
      {"", false},
      {".", false},
      {"..", false},
      {std::string("a.dat\0", 6), false},
  };
  StorePlugin plugin(data.string());
  const auto before = snapshot(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every command refuses a refused name in the same way; "has" is the one the page sends first.
    for (const auto& [command, arguments] :
         {std::pair{"has", nlohmann::json{{"path", c.name}, {"key", "k"}}},
          {"get", nlohmann::json{{"path", c.name}, {"key", "k"}}},
          {"load", nlohmann::json{{"path", c.name}}}}) {
      const shell::InvokeAnswer answer = testing::call(plugin, command, arguments);
      EXPECT_EQ(answer.success, c.accepted) << command << ": " << answer.payload;
      if (!c.accepted) {
        EXPECT_THAT(answer.payload, StartsWith("invalid store path `")) << command;
      }
    }
  }
  EXPECT_EQ(snapshot(dir.path()), before);

  // A refused name says what a store's name must be.
  const shell::InvokeAnswer journal =
      testing::call(plugin, "has", nlohmann::json{{"path", "journal"}, {"key", "k"}});
  EXPECT_EQ(journal.payload,
            "invalid store path `journal`: it is one of the program's own files or folders");
  const shell::InvokeAnswer json =
      testing::call(plugin, "has", nlohmann::json{{"path", "store.json"}, {"key", "k"}});
  EXPECT_EQ(json.payload,
            "invalid store path `store.json`: a store's name is a file name ending in `.dat`");

  // Nor can a save of a refused name put anything there.
  for (const std::string name : {"journal", "logs", "instance.lock", "store.json"}) {
    EXPECT_FALSE(
        testing::call(plugin, "set", nlohmann::json{{"path", name}, {"key", "k"}, {"value", 1}})
            .success);
    EXPECT_FALSE(testing::call(plugin, "save", nlohmann::json{{"path", name}}).success);
  }
  // At exit the stores that were opened are saved: the accepted names, and only those.
  plugin.app_event(shell::AppEvent::kExit);
  auto expected = before;
  for (const Case& c : cases) {
    if (c.accepted) expected["data/" + c.name] = "file {}";
  }
  EXPECT_EQ(snapshot(dir.path()), expected);
}

}  // namespace
}  // namespace twinsift::plugins::store
