/*
 * Tests start_plugins, which takes the instance lock at the given path (when one is given) before
 * starting any plugin. It reports an Outcome, the lock it holds and any cause. When another
 * program holds the lock, the outcome is kAlreadyRunning and no plugin starts. A lock that cannot
 * be made gives kDataFolderUnwritable. A plugin failure gives kDataFolderUnwritable when a lock
 * was taken, but kFailed without one.
 */
#include "shell/plugin_start.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace twinsift::shell {
namespace {

using Outcome = PluginStart::Outcome;
using testing::ScratchDir;

// Notes its start; fails it when told to.
class StartingPlugin : public Plugin {
 public:
  StartingPlugin(std::vector<std::string>* started, bool fail) : started_(started), fail_(fail) {}
  std::string plugin_name() const override { return "log"; }
  Result<void> initialize(std::shared_ptr<AppHandle>) override {
    started_->push_back("log");
    if (fail_) return plain_error("cannot open the log file: No space left on device");
    return {};
  }
  void handle_invoke(InvokeCall) override {}

 private:
  std::vector<std::string>* started_;
  bool fail_;
};

TEST(PluginStart, TakesTheDataFolderBeforeAnyPluginStarts) {
  ScratchDir scratch("plugin-start");
  scratch.write("a-file", "x");
  // None of this lock's folders exist yet, so the start has to make them.
  const std::string free_lock = scratch.at("data/com.example/instance.lock");
  const std::string held_lock = scratch.at("held/instance.lock");
  std::filesystem::create_directories(scratch.at("held"));
  // The test holds this lock through every case, so the held_lock case meets a running program.
  Result<std::optional<platform::InstanceLock>> other = platform::InstanceLock::try_take(held_lock);
  ASSERT_TRUE(other && other->has_value()) << "the other program's lock";

  struct Case {
    std::string name;
    std::string lock;
    bool plugin_fails;
    Outcome outcome;
    bool plugin_started;
    bool lock_held;
    std::string cause;  // a part of it
  };
  // "a-file" is a plain file, so no folder can be made under it. A lock path that is itself a
  // folder fails with its name in the cause.
  const std::vector<Case> cases{
      {"a folder made anew", free_lock, false, Outcome::kStarted, true, true, ""},
      {"no lock asked for", "", false, Outcome::kStarted, true, false, ""},
      {"another program runs", held_lock, false, Outcome::kAlreadyRunning, false, false, ""},
      {"the folder cannot be made", scratch.at("a-file/data/instance.lock"), false,
       Outcome::kDataFolderUnwritable, false, false, "Not a directory"},
      {"the lock is a folder", scratch.at("data"), false, Outcome::kDataFolderUnwritable, false,
       false, "data"},
      {"the log cannot start", scratch.at("log-fails/instance.lock"), true,
       Outcome::kDataFolderUnwritable, true, true, "No space left"},
      {"the log cannot start, no lock", "", true, Outcome::kFailed, true, false, "No space left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> started;
    PluginHost host([](std::string_view, std::string, InvokeResponder) {});
    host.register_plugin(std::make_unique<StartingPlugin>(&started, c.plugin_fails));

    // The null app handle passes through to the plugin, which ignores it.
    PluginStart begun = start_plugins(c.lock, host, nullptr);

    EXPECT_EQ(begun.outcome, c.outcome);
    EXPECT_EQ(!started.empty(), c.plugin_started);
    // Even when the log plugin fails, a lock taken before it stays held in the result.
    EXPECT_EQ(begun.lock.has_value(), c.lock_held);
    EXPECT_EQ(begun.cause.has_value(), !c.cause.empty());
    if (begun.cause) {
      EXPECT_NE(begun.cause->message.find(c.cause), std::string::npos) << begun.cause->message;
    }
    if (c.lock_held) {
      // Held: a second start now finds the program running.
      Result<std::optional<platform::InstanceLock>> again =
          platform::InstanceLock::try_take(c.lock);
      ASSERT_TRUE(again);
      EXPECT_FALSE(again->has_value());
    }
  }
  // The refused start wrote nothing beside the other program's lock.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.at("held")),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace twinsift::shell
