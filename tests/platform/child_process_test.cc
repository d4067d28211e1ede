/*
 * Tests ChildProcess by starting this test program again, filtered to ChildProcessChild.Role, with
 * an environment variable that tells the child to exit with 7 or to block until killed. The parent
 * tests skip themselves when that variable is set, and Role skips when it is not. This way each
 * process runs only its own side.
 */
#include "platform/testing/child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

namespace twinsift::platform::testing {
namespace {

constexpr const char* kRole = "TWINSIFT_CHILD_ROLE";
constexpr int kSigkill = 9;

// Only processes started by spawn_child have this variable set.
bool in_child_role() { return std::getenv(kRole) != nullptr; }

Result<ChildProcess> spawn_child(const std::string& role) {
  return ChildProcess::create({"--gtest_filter=ChildProcessChild.Role"},
                              {std::string(kRole) + "=" + role});
}

TEST(ChildProcess, KilledChildEndsWithTheSignalsStatus) {
  if (in_child_role()) GTEST_SKIP() << "parent role only";
  Result<ChildProcess> child = spawn_child("wait for ever");
  ASSERT_TRUE(child.ok()) << child.error().message;
  EXPECT_GT(child->pid(), 0);

  ASSERT_TRUE(child->kill_hard().ok());
  const Result<int> status = child->wait();
  ASSERT_TRUE(status.ok()) << status.error().message;
  // A killed child reports 128 plus the signal number, as shells do, so SIGKILL gives 137.
  EXPECT_EQ(*status, 128 + kSigkill);
  // Once reaped, the answers stay and no signal goes to whoever has the number now.
  EXPECT_EQ(*child->wait(), 128 + kSigkill);
  // After reaping, poll returns the kept status rather than "still running".
  EXPECT_EQ(*child->poll(), std::optional<int>(128 + kSigkill));
  // Killing an already reaped child succeeds without sending a signal.
  EXPECT_TRUE(child->kill_hard().ok());
}

TEST(ChildProcess, ChildReportsItsExitStatus) {
  if (in_child_role()) GTEST_SKIP() << "parent role only";
  Result<ChildProcess> child = spawn_child("exit 7");
  ASSERT_TRUE(child.ok()) << child.error().message;
  const Result<int> status = child->wait();
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(*status, 7);

  // run_this_program starts the child and waits for it in one call, and must give the same status,
  // 7.
  const Result<int> ran =
      run_this_program({"--gtest_filter=ChildProcessChild.Role"}, {std::string(kRole) + "=exit 7"});
  ASSERT_TRUE(ran.ok()) << ran.error().message;
  EXPECT_EQ(*ran, 7);
}

TEST(ChildProcess, DroppedChildIsKilledAndReaped) {
  if (in_child_role()) GTEST_SKIP() << "parent role only";
  // The child lives only inside this lambda. Destroying it must kill and reap the process, so its
  // /proc entry disappears.
  const std::filesystem::path entry = [] {
    Result<ChildProcess> child = spawn_child("wait for ever");
    EXPECT_TRUE(child.ok()) << child.error().message;
    // If creation failed, pid 0 is used so the checks fail instead of reading an empty Result.
    const std::filesystem::path proc = "/proc/" + std::to_string(child.ok() ? child->pid() : 0);
    EXPECT_TRUE(std::filesystem::exists(proc));
    return proc;
  }();
  EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST(ChildProcessChild, Role) {
  const char* role = std::getenv(kRole);
  if (role == nullptr) GTEST_SKIP() << "run by the ChildProcess tests";
  // std::exit ends the process with exactly 7, before gtest can report a result of its own.
  if (std::string(role) == "exit 7") std::exit(7);
  // Blocks until a signal ends the process.
  std::promise<void>().get_future().wait();
}

}  // namespace
}  // namespace twinsift::platform::testing
