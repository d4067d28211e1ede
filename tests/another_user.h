// For tests: running one test of this test program again as an ordinary user, for what root may
// do and an ordinary user may not (read or write another's files, take a lease on them, set their
// times or attributes). The parent test prepares a folder that user owns and names it to the
// child test in an environment variable; the child test finds it with another_user_folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/testing/child_process.h"
#include "scratch_dir.h"

namespace twinsift::testing {

// The user and group the child tests run as ("nobody" on Debian).
inline constexpr std::uint32_t kOtherUser = 65534;

// Hands `dir` to the other user and runs the test `child_test` ("Suite.Name") in a child
// process of that user, with `variable` naming the folder; expects it to pass.
inline void run_as_another_user(const ScratchDir& dir, const std::string& child_test,
                                const std::string& variable) {
  ASSERT_TRUE(platform::testing::change_owner(dir.path().string(), kOtherUser, kOtherUser).ok());
  const Result<int> status = platform::testing::run_this_program(
      {"--gtest_filter=" + child_test}, {variable + "=" + dir.path().string()});
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(*status, 0) << child_test << " failed as another user";
}

// In the child test: the folder `variable` names, once this process runs as the other user;
// nothing when the test does not run as such a child (it then has nothing to do).
inline const char* another_user_folder(const char* variable) {
  const char* folder = std::getenv(variable);
  if (folder == nullptr) return nullptr;
  const Result<void> became = platform::testing::become_user(kOtherUser, kOtherUser);
  EXPECT_TRUE(became.ok()) << became.error().message;
  return became.ok() ? folder : nullptr;
}

}  // namespace twinsift::testing
