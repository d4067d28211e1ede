/*
 * Tests CloseGuard, which rules on each window close and each timer check by asking a supplied
 * callback whether work is busy. Each story replays steps at fixed times from a zero start and
 * checks the verdict and waiting() after each one. A held close goes through only once a check or
 * close finds the work has been quiet for 1000 ms counted from the first step that saw it not
 * busy; e.g. quiet first seen at 1500 gives kWait at 2400 and kClose at 2500. A timer check with
 * no held close always answers kWait.
 */
#include "shell/close_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace twinsift::shell {
namespace {

using namespace std::chrono_literals;
using Verdict = CloseGuard::Verdict;

// One step of a story: at `at` ms, with the work `busy` or not, a close or a timer's check.
struct Step {
  // Milliseconds after the story's start.
  int at;
  bool busy;
  bool close;  // a close of the window; else the timer asks
  Verdict expected;
};

struct Story {
  std::string name;
  std::vector<Step> steps;
};

TEST(CloseGuard, HoldsACloseOffUntilTheWorkHasBeenQuietForAWholeSecond) {
  constexpr Verdict kClose = Verdict::kClose;
  constexpr Verdict kWait = Verdict::kWait;
  // In the second busy story, work seen again at 900 restarts the count, so the close comes at
  // 2100, 1000 ms after quiet is seen at 1100.
  const Story stories[] = {
      {"not busy: closes at once", {{0, false, true, kClose}}},
      {"no close asked: the timer closes nothing", {{0, false, false, kWait}}},
      {"busy: waits for the quiet second after the work",
       {{0, true, true, kWait},
        {500, true, false, kWait},
        {1500, false, false, kWait},
        {2400, false, false, kWait},
        {2500, false, false, kClose}}},
      {"busy again within the quiet second: the second starts anew",
       {{0, true, true, kWait},
        {100, false, false, kWait},
        {900, true, false, kWait},
        {1100, false, false, kWait},
        {1900, false, false, kWait},
        {2100, false, false, kClose}}},
      {"a close while waiting forces nothing, also once the work is done",
       {{0, true, true, kWait},
        {200, true, true, kWait},
        {300, false, true, kWait},
        {400, false, true, kWait},
        {1299, false, false, kWait},
        {1300, false, true, kClose}}},
      {"after a close went through the guard starts afresh",
       {{0, true, true, kWait},
        {100, false, false, kWait},
        {1100, false, false, kClose},
        {1200, false, false, kWait},
        {1300, true, true, kWait},
        {1400, false, false, kWait},
        {2400, false, false, kClose}}},
  };
  for (const Story& story : stories) {
    SCOPED_TRACE(story.name);
    bool busy = false;
    // The callback reads `busy` by reference, so each step's value is what the guard sees.
    CloseGuard guard([&busy] { return busy; });
    // A zero time point: the guard is driven only by the times passed in, never by the real clock.
    const CloseGuard::Clock::time_point start{};
    bool held = false;  // a close was held off and not let through since
    for (const Step& step : story.steps) {
      busy = step.busy;
      const CloseGuard::Clock::time_point now = start + std::chrono::milliseconds(step.at);
      const Verdict verdict = step.close ? guard.close_requested(now) : guard.check(now);
      EXPECT_EQ(verdict, step.expected) << "at " << step.at << " ms";
      // `held` turns true when a close is asked and stays true while verdicts are kWait; a kClose
      // clears it, so the guard starts afresh.
      held = (held || step.close) && verdict == kWait;
      EXPECT_EQ(guard.waiting(), held) << "at " << step.at << " ms";
    }
  }
}

TEST(CloseGuard, WithoutAWayToAskEveryCloseGoesThrough) {
  // A null callback means the guard cannot learn of work, so the close is not held.
  CloseGuard guard(nullptr);
  EXPECT_EQ(guard.close_requested(CloseGuard::Clock::now()), Verdict::kClose);
  EXPECT_FALSE(guard.waiting());
}

// However long the work takes, the window stays, and each question looks at the work anew.
TEST(CloseGuard, LongWorkKeepsTheWindowOpen) {
  int asked = 0;
  // Counts each time the guard asks, to show it asks on every call.
  CloseGuard guard([&asked] {
    ++asked;
    return true;
  });
  const CloseGuard::Clock::time_point start{};
  EXPECT_EQ(guard.close_requested(start), Verdict::kWait);
  for (int second = 1; second <= 5; ++second) {
    EXPECT_EQ(guard.check(start + std::chrono::seconds(second)), Verdict::kWait);
  }
  // One question for the close plus one for each of the five checks.
  EXPECT_EQ(asked, 6);
}

}  // namespace
}  // namespace twinsift::shell
