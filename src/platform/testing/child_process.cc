/*
 * Starts copies of the test program through /proc/self/exe with posix_spawn and tracks them as
 * ChildProcess values. Each value caches the exit status after the first reap, so later wait, poll
 * and kill_hard calls never touch a process number that may have been reused. The remaining
 * functions change the current process: file size limits and SIGXFSZ handling, switching user,
 * ownership and modes, and deep folder trees built one level at a time through descriptors.
 */
#include "platform/testing/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/os_error.h"
#include "platform/process.h"

extern char** environ;

namespace twinsift::platform::testing {

namespace {

// A signal becomes 128 plus its number, as shells report it: SIGKILL (9) gives 137.
int exit_status_from(int status) {
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace

Result<ChildProcess> ChildProcess::create(const std::vector<std::string>& arguments,
                                          const std::vector<std::string>& extra_environment) {
  // argv_text owns the strings that argv points into, so it must outlive the spawn.
  std::vector<std::string> argv_text = {"/proc/self/exe"};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);

  // The extra entries come ahead of the inherited ones in the child's environment.
  std::vector<std::string> env_text = extra_environment;
  for (char** entry = environ; *entry != nullptr; ++entry) env_text.emplace_back(*entry);
  std::vector<char*> envp;
  for (std::string& text : env_text) envp.push_back(text.data());
  envp.push_back(nullptr);

  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data());
  // posix_spawn answers its error number instead of setting errno.
  if (spawned != 0) return os_error(spawned);
  return ChildProcess(child);
}

Result<int> run_this_program(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& extra_environment) {
  Result<ChildProcess> child = ChildProcess::create(arguments, extra_environment);
  if (!child) return child.error();
  return child->wait();
}

// The moved-from value gets pid -1, so its destructor does nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exit_status_(other.exit_status_) {}

ChildProcess::~ChildProcess() {
  // Nothing to do for a moved-from value or for a child already reaped.
  if (pid_ < 0 || exit_status_) return;
  (void)kill_hard();
  (void)wait();
}

Result<void> ChildProcess::kill_hard() {
  // Once reaped, the number may already belong to another process.
  if (exit_status_) return {};
  if (kill(pid_, SIGKILL) != 0) return last_os_error();
  return {};
}

Result<int> ChildProcess::wait() {
  if (exit_status_) return *exit_status_;
  int status = 0;
  // Retries after interruptions by signals; any other failure answers the system's error and
  // leaves the status unset.
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return last_os_error();
  }
  exit_status_ = exit_status_from(status);
  return *exit_status_;
}

Result<std::optional<int>> ChildProcess::poll() {
  if (exit_status_) return exit_status_;
  int status = 0;
  const pid_t ended = waitpid(pid_, &status, WNOHANG);
  if (ended < 0) return last_os_error();
  // WNOHANG makes waitpid answer 0 while the child still runs.
  if (ended == 0) return std::optional<int>();
  exit_status_ = exit_status_from(status);
  return exit_status_;
}

Result<void> limit_file_size(std::uint64_t bytes) {
  if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR) return last_os_error();
  // The soft and hard limits are set alike, so the process cannot raise the limit again without
  // privilege.
  const struct rlimit limit = {static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return last_os_error();
  return {};
}

namespace {

// SIGXFSZ comes at the write that went beyond the limit, before the caller sees its failure.
void kill_this_process(int) { kill(getpid(), SIGKILL); }

}  // namespace

Result<void> kill_at_file_size(std::uint64_t bytes) {
  struct sigaction action {};
  action.sa_handler = kill_this_process;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGXFSZ, &action, nullptr) != 0) return last_os_error();
  const struct rlimit limit = {static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return last_os_error();
  return {};
}

Result<void> become_user(std::uint32_t uid, std::uint32_t gid) {
  // Supplementary groups are dropped first and setgid comes before setuid, because after setuid
  // the process no longer has the right to change them; EPERM from setgroups is let through so
  // that an unprivileged caller goes on.
  if (setgroups(0, nullptr) != 0 && errno != EPERM) return last_os_error();
  if (setgid(gid) != 0) return last_os_error();
  if (setuid(uid) != 0) return last_os_error();
  return {};
}

bool running_as_root() { return geteuid() == 0; }

Result<void> make_nested_directories(std::string_view root, std::string_view name, int depth) {
  // Each level is created and opened relative to the previous level's descriptor, so no call names
  // more than one component.
  int current = open(std::string(root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (current < 0) return last_os_error();
  const std::string child(name);
  for (int level = 0; level < depth; ++level) {
    if (mkdirat(current, child.c_str(), 0755) != 0 && errno != EEXIST) {
      const Error error = last_os_error();
      close(current);
      return error;
    }
    const int next = openat(current, child.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const Error error = last_os_error();
    close(current);
    if (next < 0) return error;
    current = next;
  }
  close(current);
  return {};
}

Result<void> change_owner(std::string_view path, std::uint32_t uid, std::uint32_t gid) {
  if (lchown(std::string(path).c_str(), uid, gid) != 0) return last_os_error();
  return {};
}

Result<void> change_mode(std::string_view path, std::uint32_t mode) {
  if (chmod(std::string(path).c_str(), mode) != 0) return last_os_error();
  return {};
}

}  // namespace twinsift::platform::testing
