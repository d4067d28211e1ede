#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "platform/filesystem.h"
#include "platform/testing/child_process.h"
#include "scratch_dir.h"

namespace twinsift::platform {
namespace {

namespace fs = std::filesystem;
using twinsift::testing::ScratchDir;

// The child's part: the lock's path, and a folder for the signs it exchanges with its parent.
constexpr const char* kLockVariable = "TWINSIFT_INSTANCE_LOCK";
constexpr const char* kSignsVariable = "TWINSIFT_INSTANCE_LOCK_SIGNS";
constexpr const char* kHelperVariable = "TWINSIFT_INSTANCE_LOCK_HELPER";

bool in_child_role() { return std::getenv(kLockVariable) != nullptr; }

// Whether the lock at `path` can be taken now (and at once given back).
std::optional<bool> free_now(const std::string& path) {
  Result<std::optional<InstanceLock>> attempt = InstanceLock::try_take(path);
  EXPECT_TRUE(attempt.ok()) << attempt.error().message;
  if (!attempt.ok()) return std::nullopt;
  return attempt->has_value();
}

// Waits for the child's sign `name`; false when the child ended before giving it.
bool wait_for_sign(const ScratchDir& dir, const char* name, testing::ChildProcess& child) {
  for (int wait = 0; wait < 300'000; ++wait) {
    if (fs::exists(dir.path() / name)) return true;
    if (const auto ended = child.poll(); !ended.ok() || ended->has_value()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

Result<testing::ChildProcess> start_holder(const ScratchDir& dir, const std::string& lock,
                                           bool with_helper) {
  std::vector<std::string> environment = {std::string(kLockVariable) + "=" + lock,
                                          std::string(kSignsVariable) + "=" + dir.path().string()};
  if (with_helper) environment.push_back(std::string(kHelperVariable) + "=1");
  return testing::ChildProcess::create({"--gtest_filter=InstanceLockChild.Holds"}, environment);
}

TEST(InstanceLock, ASecondTakerIsRefusedUntilTheFirstProcessEnds) {
  if (in_child_role()) GTEST_SKIP() << "parent role only";
  // How the holder goes: on its own, or killed with nothing run at its end.
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "ended");
    const ScratchDir dir("instance-lock");
    const std::string lock = dir.at("instance.lock");
    Result<testing::ChildProcess> holder = start_holder(dir, lock, false);
    ASSERT_TRUE(holder.ok()) << holder.error().message;
    ASSERT_TRUE(wait_for_sign(dir, "holding", *holder));

    EXPECT_EQ(free_now(lock), false);
    EXPECT_EQ(free_now(lock), false);  // a refused attempt leaves nothing taken behind it
    EXPECT_EQ(*read_file(lock), "");   // nobody writes to it
    EXPECT_EQ(fs::status(lock).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    if (killed) {
      ASSERT_TRUE(holder->kill_hard().ok());
    } else {
      std::ofstream(dir.path() / "release") << "go";
    }
    const Result<int> status = holder->wait();
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(*status, killed ? 128 + SIGKILL : 0);

    // The file stays; its lock is free and goes to the next taker, which holds it in turn.
    Result<std::optional<InstanceLock>> next = InstanceLock::try_take(lock);
    ASSERT_TRUE(next.ok()) << next.error().message;
    ASSERT_TRUE(next->has_value());
    EXPECT_EQ((*next)->path(), lock);
    EXPECT_EQ(free_now(lock), false);
    next->reset();
    EXPECT_EQ(free_now(lock), true);
  }
}

// A helper process started by the holder (as the web view starts its own) must not keep the
// lock once the holder is killed: the next start would be refused for as long as it lives.
TEST(InstanceLock, AHelperOfAKilledHolderDoesNotKeepTheLock) {
  if (in_child_role()) GTEST_SKIP() << "parent role only";
  const ScratchDir dir("instance-lock");
  const std::string lock = dir.at("instance.lock");
  Result<testing::ChildProcess> holder = start_holder(dir, lock, true);
  ASSERT_TRUE(holder.ok()) << holder.error().message;
  ASSERT_TRUE(wait_for_sign(dir, "holding", *holder));
  // Nobody reaps the orphaned helper but the system: it is ended however the test goes.
  struct Helper {
    int pid;
    ~Helper() { ::kill(pid, SIGKILL); }
  } const helper{std::stoi(*read_file(dir.at("holding")))};
  ASSERT_TRUE(holder->kill_hard().ok());
  ASSERT_TRUE(holder->wait().ok());

  EXPECT_TRUE(fs::exists("/proc/" + std::to_string(helper.pid)));
  EXPECT_EQ(free_now(lock), true);
}

TEST(InstanceLock, OnlyARegularFileInAnExistingFolderIsLocked) {
  if (in_child_role()) GTEST_SKIP() << "parent role only";
  const ScratchDir dir("instance-lock");
  dir.write("target", "kept");
  fs::create_symlink(dir.at("target"), dir.at("link"));
  fs::create_directory(dir.at("folder"));
  for (const char* name : {"link", "folder", "none/instance.lock"}) {
    const Result<std::optional<InstanceLock>> attempt = InstanceLock::try_take(dir.at(name));
    EXPECT_FALSE(attempt.ok()) << name;
  }
  EXPECT_EQ(*read_file(dir.at("target")), "kept");
  EXPECT_FALSE(fs::exists(dir.at("none")));
}

// The child: takes the lock (starting a helper process first when told to), says so, and keeps
// it until it is killed or told to go.
TEST(InstanceLockChild, Holds) {
  if (!in_child_role()) GTEST_SKIP() << "runs only as the child of the tests above";
  const fs::path signs = std::getenv(kSignsVariable);
  Result<std::optional<InstanceLock>> lock = InstanceLock::try_take(std::getenv(kLockVariable));
  ASSERT_TRUE(lock.ok()) << lock.error().message;
  ASSERT_TRUE(lock->has_value());
  std::string helper_pid;
  std::optional<testing::ChildProcess> helper;
  if (std::getenv(kHelperVariable) != nullptr) {
    Result<testing::ChildProcess> started = testing::ChildProcess::create(
        {"--gtest_filter=ChildProcessChild.Role"}, {"TWINSIFT_CHILD_ROLE=wait for ever"});
    ASSERT_TRUE(started.ok()) << started.error().message;
    helper_pid = std::to_string(started->pid());
    helper.emplace(std::move(*started));
  }
  { std::ofstream(signs / "holding.tmp") << helper_pid; }
  fs::rename(signs / "holding.tmp", signs / "holding");
  while (!fs::exists(signs / "release")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace
}  // namespace twinsift::platform
