// Decides when a close of the window may end the program. A close while no file command is at
// work closes at once. A close while one is busy is held off: the window stays (the shell tells
// the page, which tells the user), and closes by itself once the work has been quiet for a
// whole quiet time without a break, so that what the page stores after the answer reaches the
// store before the program ends. A further close meanwhile changes nothing: there is no forced
// exit. Knows no toolkit; the shell asks it on each close and on a timer while it waits.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace twinsift::shell {

class CloseGuard {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kQuietTime = std::chrono::seconds(1);

  enum class Verdict {
    kClose,  // close the window now
    kWait,   // keep it open and ask again on the timer
  };

  // `busy` answers whether work is going on that a close must not cut short; none is never busy.
  explicit CloseGuard(std::function<bool()> busy, Clock::duration quiet = kQuietTime)
      : busy_(std::move(busy)), quiet_(quiet) {}

  // The user (or the page) asked to close the window at `now`.
  Verdict close_requested(Clock::time_point now);
  // The timer's question while a close waits; kWait also when no close was asked for.
  Verdict check(Clock::time_point now);
  // Whether a close was held off and has not been let through yet.
  bool waiting() const { return waiting_; }

 private:
  bool busy() const { return busy_ && busy_(); }

  std::function<bool()> busy_;
  Clock::duration quiet_;
  bool waiting_ = false;
  std::optional<Clock::time_point> quiet_since_;  // while waiting: the first not-busy answer
};

}  // namespace twinsift::shell
