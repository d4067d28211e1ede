// A store file that cannot be read is never replaced by the next save: it is moved aside with
// its content as it was, a warning says where, and the store starts with no keys.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "base/logging.h"
#include "captured_log.h"
#include "platform/testing/child_process.h"
#include "platform/testing/faulty_file_operations.h"
#include "platform/testing/special_files.h"
#include "plugins/store/store_calls.h"
#include "plugins/store/store_file.h"
#include "plugins/store/store_plugin.h"
#include "scratch_dir.h"

namespace twinsift::plugins::store {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr std::string_view kStore = ".atoms-storage.dat";
constexpr const char* kNoRightsVariable = "TWINSIFT_STORE_NO_RIGHTS_FOLDER";
constexpr std::uint32_t kNobody = 65534;

using testing::read_text;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

using twinsift::testing::CapturedLog;

shell::InvokeAnswer get_k(StorePlugin& plugin) {
  return testing::call(plugin, "get", {{"path", kStore}, {"key", "k"}});
}

TEST(StoreMend, UnreadableFilesAreMovedAsideAndTheStoreStartsEmpty) {
  struct Case {
    std::string_view what;
    std::string content;  // as the file's
  };
  const Case cases[] = {
      {"not JSON", "this is not JSON"},
      {"empty", ""},
      {"cut short", R"({"k":[1,2,)"},
      {"an array", R"([{"k":1}])"},
      {"a string", R"("k")"},
      {"not UTF-8", "{\"k\":\"\xff\xfe\"}"},
      {"trailing text", R"({"k":1} {"k":2})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const twinsift::testing::ScratchDir dir("store-mend");
    const fs::path store = dir.path() / kStore;
    dir.write(kStore, c.content);
    StorePlugin plugin(dir.path().string());
    CapturedLog log;
    const shell::InvokeAnswer got = get_k(plugin);
    EXPECT_TRUE(got.success) << got.payload;
    EXPECT_EQ(got.payload, "null");

    const std::vector<std::string> names = names_in(dir.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(names[0], std::regex(R"(\.atoms-storage\.dat\.unreadable-\d{8}T\d{6}Z)")))
        << names[0];
    const fs::path aside = dir.path() / names[0];
    EXPECT_EQ(read_text(aside), c.content);
    EXPECT_THAT(log.text(), HasSubstr("app::plugins::store|warning|"));
    EXPECT_THAT(log.text(), HasSubstr("\"" + store.string() + "\" "));
    EXPECT_THAT(log.text(), HasSubstr("\"" + aside.string() + "\""));

    ASSERT_TRUE(
        testing::call(plugin, "set", {{"path", kStore}, {"key", "k"}, {"value", 1}}).success);
    ASSERT_TRUE(testing::call(plugin, "save", {{"path", kStore}}).success);
    EXPECT_EQ(read_text(store), R"({"k":1})");
    EXPECT_EQ(read_text(aside), c.content);
    EXPECT_EQ(names_in(dir.path()).size(), 2u);
  }
}

// The data folder's path comes from the environment and may hold any byte: the warning about a
// store moved aside names both files quoted and stays one line whatever the folder is called.
TEST(StoreMend, TheWarningShowsAFolderOfAnyNameOnOneLine) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"two\nlines", R"(two\nlines)"},
      {"say \"hi\"\x1b[2J", R"(say \"hi\"\x1b[2J)"},
      {"rlo\u202Etxt.exe", R"(rlo\u202etxt.exe)"},
      {"caf\xE9", R"(caf\xe9)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const twinsift::testing::ScratchDir dir("store-mend");
    const fs::path folder = dir.path() / c.name;
    fs::create_directories(folder);
    std::ofstream(folder / kStore) << "this is not JSON";
    StorePlugin plugin(folder.string());
    CapturedLog log;
    ASSERT_TRUE(get_k(plugin).success);

    const std::vector<std::string> names = names_in(folder);
    ASSERT_EQ(names.size(), 1u);
    const std::string shown = dir.path().string() + "/" + c.shown + "/";
    EXPECT_EQ(log.text(),
              "app::plugins::store|warning|the store file \"" + shown + std::string(kStore) +
                  "\" cannot be read (not JSON: parse error at line 1, column 2: syntax error "
                  "while parsing value - invalid literal; last read: 'th'); it was moved to \"" +
                  shown + names[0] + "\" and the store starts with no keys\n");
  }
}

// A folder (or a pipe) at a store's name is nothing the page wrote; moving it would take it from
// whoever keeps it there. It stays exactly as it is, every use of the store fails naming it, and
// nothing is saved in its place, not even at exit.
TEST(StoreMend, AFolderOrPipeAtTheStoresNameIsNeverMovedAside) {
  struct Case {
    std::string_view what;
    enum { kFolder, kFolderWithoutRights, kPipe } make;
    std::string_view says;
  };
  const Case cases[] = {
      {"a folder with a file in it", Case::kFolder, "is a folder;"},
      {"a folder nobody may read", Case::kFolderWithoutRights, "is a folder;"},
      {"a named pipe nobody writes into", Case::kPipe, "is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const twinsift::testing::ScratchDir dir("store-mend");
    const fs::path store = dir.path() / kStore;
    switch (c.make) {
      case Case::kFolder:
        fs::create_directories(store / "inside");
        dir.write(fs::path(kStore) / "inside" / "kept", "content");
        break;
      case Case::kFolderWithoutRights:
        fs::create_directories(store);
        fs::permissions(store, fs::perms::none);
        break;
      case Case::kPipe:
        ASSERT_TRUE(platform::testing::make_fifo(store.string()).ok());
        break;
    }
    {
      StorePlugin plugin(dir.path().string());
      for (const auto& [command, arguments] :
           {std::pair{"has", nlohmann::json{{"path", kStore}, {"key", "k"}}},
            {"set", nlohmann::json{{"path", kStore}, {"key", "k"}, {"value", 1}}},
            {"save", nlohmann::json{{"path", kStore}}},
            {"load", nlohmann::json{{"path", kStore}}}}) {
        const shell::InvokeAnswer answer = testing::call(plugin, command, arguments);
        EXPECT_FALSE(answer.success) << command;
        EXPECT_THAT(answer.payload, HasSubstr("`" + store.string() + "` " + std::string(c.says)))
            << command;
        EXPECT_THAT(answer.payload, HasSubstr("it is left as it is")) << command;
      }
      plugin.app_event(shell::AppEvent::kExit);
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{std::string(kStore)});
    switch (c.make) {
      case Case::kFolder:
        EXPECT_EQ(read_text(store / "inside" / "kept"), "content");
        break;
      case Case::kFolderWithoutRights:
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(store)));
        fs::permissions(store, fs::perms::owner_all);
        break;
      case Case::kPipe:
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(store)));
        break;
    }
  }
}

// A link at the store's name could lead anywhere: it is never followed, neither to read nor to
// save. The link itself is moved aside (its target stays exactly as it was), the store starts
// with no keys, and the next save puts a regular file of its own at the name.
TEST(StoreMend, ALinkAtTheStoresNameIsMovedAsideNeverItsTarget) {
  struct Case {
    std::string_view what;
    std::string target;  // relative to the outside folder, or absolute
    enum { kNothing, kJsonFile, kFifo, kFolder } make;
  };
  const Case cases[] = {
      {"a link to a store file outside", "elsewhere.dat", Case::kJsonFile},
      {"a dangling link", "missing.dat", Case::kNothing},
      {"a link to a device that never ends", "/dev/zero", Case::kNothing},
      {"a link to a named pipe nobody writes into", "pipe", Case::kFifo},
      {"a link to a folder", "folder", Case::kFolder},
  };
  constexpr std::string_view kOutsideJson = R"({"k":"outside"})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const twinsift::testing::ScratchDir dir("store-mend");
    const twinsift::testing::ScratchDir outside("store-mend-outside");
    const fs::path target = outside.path() / c.target;
    switch (c.make) {
      case Case::kNothing:
        break;
      case Case::kJsonFile:
        outside.write(c.target, kOutsideJson);
        break;
      case Case::kFifo:
        ASSERT_TRUE(platform::testing::make_fifo(target.string()).ok());
        break;
      case Case::kFolder:
        fs::create_directories(target);
        outside.write(fs::path(c.target) / "kept", kOutsideJson);
        break;
    }
    const fs::path store = dir.path() / kStore;
    fs::create_symlink(target, store);
    const auto outside_before = names_in(outside.path());

    {
      StorePlugin plugin(dir.path().string());
      CapturedLog log;
      const shell::InvokeAnswer got = get_k(plugin);
      EXPECT_TRUE(got.success) << got.payload;
      EXPECT_EQ(got.payload, "null");  // nothing of the target was read
      EXPECT_THAT(log.text(), HasSubstr("app::plugins::store|warning|"));
      EXPECT_THAT(log.text(), HasSubstr("a symbolic link, which is never followed"));
      ASSERT_TRUE(
          testing::call(plugin, "set", {{"path", kStore}, {"key", "k"}, {"value", 1}}).success);
      ASSERT_TRUE(testing::call(plugin, "save", {{"path", kStore}}).success);
      plugin.app_event(shell::AppEvent::kExit);
    }

    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(store)));
    EXPECT_EQ(read_text(store), R"({"k":1})");
    const std::vector<std::string> names = names_in(dir.path());
    ASSERT_EQ(names.size(), 2u);
    const fs::path aside = dir.path() / names[1];
    EXPECT_TRUE(
        std::regex_match(names[1], std::regex(R"(\.atoms-storage\.dat\.unreadable-\d{8}T\d{6}Z)")))
        << names[1];
    ASSERT_TRUE(fs::is_symlink(aside));
    EXPECT_EQ(fs::read_symlink(aside), target);

    EXPECT_EQ(names_in(outside.path()), outside_before);
    switch (c.make) {
      case Case::kNothing:
        if (fs::path(c.target).is_relative()) {
          EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
        }
        break;
      case Case::kJsonFile:
        EXPECT_EQ(read_text(target), kOutsideJson);
        break;
      case Case::kFifo:
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(target)));
        break;
      case Case::kFolder:
        EXPECT_EQ(names_in(target), std::vector<std::string>{"kept"});
        EXPECT_EQ(read_text(target / "kept"), kOutsideJson);
        break;
    }
  }
}

// No permission stops root, so the store is used by a child process that runs as nobody when
// the tests run as root.
TEST(StoreMend, AFileWithoutReadRightsIsMovedAside) {
  if (std::getenv(kNoRightsVariable) != nullptr) GTEST_SKIP() << "parent role only";
  const twinsift::testing::ScratchDir dir("store-mend");
  const std::string store = dir.write(kStore, R"({"k":"private"})");
  fs::permissions(store, fs::perms::none);
  if (platform::testing::running_as_root()) {
    ASSERT_TRUE(platform::testing::change_owner(dir.path().string(), kNobody, kNobody).ok());
  }
  const Result<int> status = platform::testing::run_this_program(
      {"--gtest_filter=StoreMendChild.NoRights"},
      {std::string(kNoRightsVariable) + "=" + dir.path().string()});
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, 0) << "the child's own checks failed";
  const std::vector<std::string> names = names_in(dir.path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_THAT(names[0], ::testing::StartsWith(".atoms-storage.dat.unreadable-"));
  fs::permissions(dir.path() / names[0], fs::perms::owner_read);
  EXPECT_EQ(read_text(dir.path() / names[0]), R"({"k":"private"})");
}

TEST(StoreMendChild, NoRights) {
  const char* folder = std::getenv(kNoRightsVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs only as the child of the test above";
  if (platform::testing::running_as_root()) {
    ASSERT_TRUE(platform::testing::become_user(kNobody, kNobody).ok());
  }
  StorePlugin plugin(folder);
  const shell::InvokeAnswer got = get_k(plugin);
  EXPECT_TRUE(got.success) << got.payload;
  EXPECT_EQ(got.payload, "null");
}

TEST(StoreMend, MovedFilesNeverReplaceEarlierOnes) {
  const twinsift::testing::ScratchDir dir("store-mend");
  const std::string store = (dir.path() / kStore).string();
  const auto moment = std::chrono::sys_days(std::chrono::year(2026) / 12 / 14) +
                      std::chrono::hours(15) + std::chrono::minutes(30) +
                      std::chrono::milliseconds(999);
  const std::string first = store + ".unreadable-20261214T153000Z";
  for (const std::string content : {"first", "second", "third"}) {
    dir.write(kStore, content);
    const Result<StoreTexts> keys =
        read_store_file(store, platform::native_file_operations(), moment);
    ASSERT_TRUE(keys.ok()) << keys.error().message;
    EXPECT_TRUE(keys->empty());
  }
  EXPECT_EQ(read_text(first), "first");
  EXPECT_EQ(read_text(first + "-1"), "second");
  EXPECT_EQ(read_text(first + "-2"), "third");
  EXPECT_FALSE(fs::exists(store));
}

TEST(StoreMend, AFileThatCannotBeMovedAsideIsAnsweredAndNeverReplaced) {
  const twinsift::testing::ScratchDir dir("store-mend");
  const std::string store = dir.write(kStore, "the only copy of something");
  platform::testing::FaultyFileOperations files(platform::native_file_operations());
  files.fail({platform::testing::FileOperation::kRenameNoReplace, store}, EACCES);
  {
    StorePlugin plugin(dir.path().string(), files);
    const shell::InvokeAnswer got = get_k(plugin);
    EXPECT_FALSE(got.success);
    EXPECT_THAT(got.payload, HasSubstr(store));
    EXPECT_THAT(got.payload, HasSubstr("cannot be read"));
    EXPECT_THAT(got.payload, HasSubstr("(os error 13)"));
    plugin.app_event(shell::AppEvent::kExit);  // the store never opened: nothing to save
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{std::string(kStore)});
  EXPECT_EQ(read_text(store), "the only copy of something");

  // The next use tries again, and then the move works.
  StorePlugin plugin(dir.path().string(), files);
  EXPECT_EQ(get_k(plugin).payload, "null");
  EXPECT_EQ(names_in(dir.path()).size(), 1u);
  EXPECT_FALSE(fs::exists(store));
}

}  // namespace
}  // namespace twinsift::plugins::store
