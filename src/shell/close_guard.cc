#include "shell/close_guard.h"

namespace twinsift::shell {

CloseGuard::Verdict CloseGuard::close_requested(Clock::time_point now) {
  // Once held off, a close waits for the quiet time like the first one: the page may still be
  // storing what the work answered.
  if (waiting_) return check(now);
  if (!busy()) return Verdict::kClose;
  waiting_ = true;
  quiet_since_.reset();
  return Verdict::kWait;
}

CloseGuard::Verdict CloseGuard::check(Clock::time_point now) {
  if (!waiting_) return Verdict::kWait;
  if (busy()) {
    quiet_since_.reset();
    return Verdict::kWait;
  }
  if (!quiet_since_) quiet_since_ = now;
  if (now - *quiet_since_ < quiet_) return Verdict::kWait;
  waiting_ = false;
  quiet_since_.reset();
  return Verdict::kClose;
}

}  // namespace twinsift::shell
