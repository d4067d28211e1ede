// For tests: running part of the test program in a fresh child process, e.g. without root's
// rights (no permission stops root, so "access denied" cases need another user).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace twinsift::platform::testing {

// Runs this test executable again with `arguments` and the extra environment entries
// ("NAME=value"); answers its exit status (128 + signal number when a signal ended it).
Result<int> run_this_program(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& extra_environment);

// A running copy of this test program, for tests that end it at a moment of their choosing.
// A value dropped before its child was waited for kills the child and reaps it, so a failing
// test leaves no process behind.
class ChildProcess {
 public:
  // Starts this test executable again like run_this_program, without waiting for it.
  static Result<ChildProcess> create(const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& extra_environment);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  int pid() const { return pid_; }
  // Ends the child at once (SIGKILL); nothing happens when it was already reaped.
  Result<void> kill_hard();
  // Waits for the end; the exit status, 128 + signal number when a signal ended it.
  Result<int> wait();
  // The exit status when the child has ended, nothing while it runs; never waits.
  Result<std::optional<int>> poll();

 private:
  explicit ChildProcess(int pid) : pid_(pid) {}

  int pid_;
  std::optional<int> exit_status_;
};

// Makes writes beyond `bytes` in any file fail with EFBIG in this process (and its children)
// instead of killing it with SIGXFSZ.
Result<void> limit_file_size(std::uint64_t bytes);
// Ends this process with SIGKILL at its first write beyond `bytes` in any file, within that very
// write (no byte of it written), as `kill -9` or a power cut at that step would end it.
Result<void> kill_at_file_size(std::uint64_t bytes);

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
