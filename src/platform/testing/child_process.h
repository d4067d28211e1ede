// For tests: running part of the test program in a fresh child process, e.g. without root's
// rights (no permission stops root, so "access denied" cases need another user).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace twinsift::platform::testing {

// Runs this test executable again with `arguments` and the extra environment entries
// ("NAME=value"); answers its exit status (128 + signal number when a signal ended it).
Result<int> run_this_program(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& extra_environment);

// Switches the whole process to the given user and group ids for good.
Result<void> become_user(std::uint32_t uid, std::uint32_t gid);

bool running_as_root();

// Creates `depth` nested directories named `name` below `root`, without ever naming a path
// longer than the system allows.
Result<void> make_nested_directories(std::string_view root, std::string_view name, int depth);

// Changes a path's owner (as root) and permission bits.
Result<void> change_owner(std::string_view path, std::uint32_t uid, std::uint32_t gid);
Result<void> change_mode(std::string_view path, std::uint32_t mode);

}  // namespace twinsift::platform::testing
