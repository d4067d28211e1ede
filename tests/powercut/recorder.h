// The mounted file system's state with its operation log: every change and every flush goes
// through `record`, which, under one lock, takes the CLOCK_MONOTONIC time, applies it and appends
// it to the log before the kernel hears the answer. The monotonic clock is the same in every
// process, so the logs of two mounts merge into one order of events.
//
// A failing drive: with a limit N, once N records are in the log every operation (reads too)
// answers EIO and changes nothing, so the log and the state hold exactly what happened before.
//
// A held drive: with a hold at N, once N records are in the log the next change waits before it
// is applied; the recorder makes `held` in the hold folder and goes on once `go` appears there.
// Meanwhile every other operation waits too (one lock, one FUSE thread), so a test can act on the
// drive from outside (unmount it, say) at a moment it knows exactly, with the program blocked in
// the middle of its next change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "fs_state.h"
#include "platform/result.h"

namespace powercut {

class Recorder {
 public:
  // Appends to a new log at `log_path` (an existing one is replaced).
  struct Hold {
    std::uint64_t at = 0;
    std::string folder;
  };

  static twinsift::Result<std::unique_ptr<Recorder>> create(FsState initial,
                                                            const std::string& log_path,
                                                            std::optional<std::uint64_t> fail_at,
                                                            std::optional<Hold> hold = {});
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Applies and logs `op`; a creation without an inode number gets the next one. `then` runs
  // under the lock after a success, with the state and the record as applied (to answer from).
  twinsift::Result<void> record(Op op, const std::function<void(const FsState&, const Op&)>& then);

  // Runs `read` under the lock; EIO without running it once the drive fails.
  twinsift::Result<void> read(const std::function<twinsift::Result<void>(const FsState&)>& read);

  const FsState& state_after_unmount() const { return state_; }

 private:
  Recorder(FsState initial, int log_fd, std::optional<std::uint64_t> fail_at,
           std::optional<Hold> hold);
  bool failing() const { return fail_at_ && logged_ >= *fail_at_; }
  void wait_if_held();

  std::mutex mutex_;
  FsState state_;
  int log_fd_;
  std::optional<std::uint64_t> fail_at_;
  std::optional<Hold> hold_;
  std::uint64_t logged_ = 0;
};

}  // namespace powercut
