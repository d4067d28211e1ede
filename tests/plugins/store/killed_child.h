// For the store's crash tests: a child process of this test program saving until it is killed,
// killed with SIGKILL at a random moment of its saves.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "platform/testing/child_process.h"
#include "plugins/store/store_calls.h"

namespace twinsift::plugins::store::testing {

// Runs the test `child_test` of this program as a child with `folder` in the environment variable
// `folder_variable`, waits until the child has written `started` (the microseconds one round of
// its saves took), and kills it within its next two rounds, however fast the machine runs it now.
// Fails the calling test (fatally) when the child never starts or ends before the kill.
inline void kill_child_at_random_moment(const std::string& child_test, const char* folder_variable,
                                        const std::filesystem::path& folder,
                                        const std::filesystem::path& started,
                                        std::mt19937& random) {
  std::filesystem::remove(started);
  Result<platform::testing::ChildProcess> child = platform::testing::ChildProcess::create(
      {"--gtest_filter=" + child_test}, {std::string(folder_variable) + "=" + folder.string()});
  ASSERT_TRUE(child.ok()) << child.error().message;
  for (int wait = 0; wait < 100'000 && !std::filesystem::exists(started); ++wait) {
    if (const auto ended = child->poll(); ended.ok() && ended->has_value()) break;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ASSERT_TRUE(std::filesystem::exists(started)) << "the child never finished its first saves";
  const std::int64_t round = std::stoll(read_text(started));
  std::this_thread::sleep_for(
      std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(0, 2 * round)(random)));
  ASSERT_TRUE(child->kill_hard().ok());
  const Result<int> status = child->wait();
  ASSERT_TRUE(status.ok());
  ASSERT_EQ(*status, 128 + 9) << "the child ended before the kill: its checks failed";
}

}  // namespace twinsift::plugins::store::testing
