#include "recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace powercut {
namespace {

using twinsift::Error;
using twinsift::Result;

Error drive_failed() { return Error{EIO, "the drive fails"}; }

std::int64_t monotonic_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

Instant wall_clock_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return Instant{now.tv_sec, now.tv_nsec};
}

bool makes_inode(OpKind kind) {
  return kind == OpKind::kCreate || kind == OpKind::kMkdir || kind == OpKind::kSymlink;
}

Result<void> write_all(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      return Error{errno, "cannot append to the operation log"};
    }
    done += static_cast<std::size_t>(count);
  }
  return {};
}

}  // namespace

Result<std::unique_ptr<Recorder>> Recorder::create(FsState initial, const std::string& log_path,
                                                   std::optional<std::uint64_t> fail_at,
                                                   std::optional<Hold> hold) {
  const int fd =
      ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return Error{errno, "cannot open the operation log " + log_path};
  return std::unique_ptr<Recorder>(new Recorder(std::move(initial), fd, fail_at, std::move(hold)));
}

Recorder::Recorder(FsState initial, int log_fd, std::optional<std::uint64_t> fail_at,
                   std::optional<Hold> hold)
    : state_(std::move(initial)), log_fd_(log_fd), fail_at_(fail_at), hold_(std::move(hold)) {}

void Recorder::wait_if_held() {
  if (!hold_ || logged_ != hold_->at) return;
  const std::string held = hold_->folder + "/held";
  const std::string go = hold_->folder + "/go";
  // Only once: the change that waited is applied next and the count moves on.
  hold_.reset();
  const int marker = ::open(held.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (marker < 0) {
    std::fprintf(stderr, "powercut_fs: cannot make %s\n", held.c_str());
    std::abort();
  }
  ::close(marker);
  // A test that never says go would leave the program blocked for good: after a minute the
  // change goes through anyway, and the test's own time limit reports the step.
  for (int waited = 0; waited < 60'000 && ::access(go.c_str(), F_OK) != 0; waited += 5) {
    timespec pause{0, 5'000'000};
    nanosleep(&pause, nullptr);
  }
}

Recorder::~Recorder() { ::close(log_fd_); }

Result<void> Recorder::record(Op op, const std::function<void(const FsState&, const Op&)>& then) {
  std::lock_guard lock(mutex_);
  if (failing()) return drive_failed();
  wait_if_held();
  if (makes_inode(op.kind) && op.ino == 0) op.ino = state_.next_ino();
  op.now = wall_clock_now();
  op.monotonic_ns = monotonic_now();
  if (Result<void> applied = state_.apply(op); !applied) return applied;
  // The record is in the log before the caller answers: a program never learns of a change the
  // log does not hold.
  if (Result<void> logged = write_all(log_fd_, encode_op(op)); !logged) {
    // A change the log does not hold would make every replay wrong: stop the test here.
    std::fprintf(stderr, "powercut_fs: %s\n", logged.error().message.c_str());
    std::abort();
  }
  logged_ += 1;
  if (then) then(state_, op);
  return {};
}

Result<void> Recorder::read(const std::function<Result<void>(const FsState&)>& read) {
  std::lock_guard lock(mutex_);
  if (failing()) return drive_failed();
  return read(state_);
}

}  // namespace powercut
