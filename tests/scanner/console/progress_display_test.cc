/*
 * Exercises ProgressDisplay directly on a captured 200-column pseudo-terminal with a manual clock.
 * It covers the first draw, the 66 ms gap that position changes must keep between redraws, erasing
 * on finish, and printing lines above the display. It also covers erasing a display that wrapped
 * onto several rows, staying silent without a terminal, and the spinner's frame moving on with
 * every update. Expected output is mostly built from render(), so these tests check when and where
 * the display writes rather than the layout, which progress_style_test covers.
 */
#include "scanner/console/progress_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "scanner/console/console_test_support.h"

namespace twinsift::scanner {
namespace {

using std::chrono::milliseconds;
using testing::Console;
using testing::ManualClock;

using testing::kErase;

class ProgressDisplayTest : public ::testing::Test {
 protected:
  // An uncoloured item bar of length 100 with message "m", on the given console and timed by the
  // fixture clock.
  std::shared_ptr<ProgressDisplay> item_bar(Console& console) {
    return std::make_shared<ProgressDisplay>(item_bar_style(false), 100, "m", console.stream(),
                                             clock_.source());
  }

  ManualClock clock_;
  Console terminal_ = Console::terminal();
};

TEST_F(ProgressDisplayTest, FirstDrawWritesTheLineAloneWithoutLineFeed) {
  const auto display = item_bar(terminal_);
  display->draw();
  // "m" plus 31 blanks is 32 columns, then the empty 50-column bar and the count, with no erase
  // before it and no line feed after.
  EXPECT_EQ(terminal_.new_output(),
            "m" + std::string(31, ' ') + "[" + std::string(50, ' ') + "] " + "         0/100");
}

TEST_F(ProgressDisplayTest, PositionRedrawsAreAtLeast66MillisecondsApart) {
  const auto display = item_bar(terminal_);
  display->draw();
  terminal_.new_output();

  struct Step {
    int advance_ms;
    bool redraws;
  };
  // Time since the last drawing decides. Steps of 0, 10 and 55 ms add up to 65 and redraw nothing;
  // one more reaches 66 and redraws. Then 65 stays below, 1 more redraws, 500 redraws, and 0 right
  // after does not.
  const Step steps[] = {{0, false},  {10, false}, {55, false}, {1, true},
                        {65, false}, {1, true},   {500, true}, {0, false}};
  std::uint64_t position = 0;
  for (const Step& step : steps) {
    clock_.advance(milliseconds(step.advance_ms));
    display->set_position(++position);
    // A redraw is the erase followed by the whole current line.
    const std::string expected = step.redraws ? std::string(kErase) + display->render() : "";
    EXPECT_EQ(terminal_.new_output(), expected) << "position " << position;
  }
  // Held-back updates still set the position: the eighth shows although no redraw wrote it.
  EXPECT_NE(display->render().find("         8/100"), std::string::npos);
}

TEST_F(ProgressDisplayTest, FinishingErasesTheDisplayAndNothingIsDrawnAfterwards) {
  const auto display = item_bar(terminal_);
  display->draw();
  terminal_.new_output();

  // Finishing at 7 erases the display once and fixes the final position at 7.
  display->finish_and_clear(7);
  EXPECT_EQ(terminal_.new_output(), kErase);
  EXPECT_TRUE(display->is_finished());
  EXPECT_NE(display->render().find("         7/100"), std::string::npos);

  // After finishing, later positions, draws and a second finish write nothing and leave 7 in
  // place.
  clock_.advance(milliseconds(1000));
  display->set_position(9);
  display->draw();
  display->finish_and_clear(10);
  EXPECT_EQ(terminal_.new_output(), "");
  EXPECT_NE(display->render().find("         7/100"), std::string::npos);
}

TEST_F(ProgressDisplayTest, LinesGoWhereTheDisplayWasAndItIsRedrawnBeneath) {
  const auto display = item_bar(terminal_);
  // Before any draw there is nothing to erase, so the line is written alone and the display is
  // drawn beneath it.
  ASSERT_TRUE(display->print_above("before any draw"));
  EXPECT_EQ(terminal_.new_output(), "before any draw\n" + display->render());

  ASSERT_TRUE(display->print_above("one\ntwo"));
  EXPECT_EQ(terminal_.new_output(), std::string(kErase) + "one\ntwo\n" + display->render());

  // A line that already ends in a line feed gets no second one.
  ASSERT_TRUE(display->print_above("ends in a line feed\n"));
  EXPECT_EQ(terminal_.new_output(),
            std::string(kErase) + "ends in a line feed\n" + display->render());

  display->finish_and_clear(0);
  terminal_.new_output();
  // After finishing, lines are still printed, but no display follows them.
  ASSERT_TRUE(display->print_above("after finishing"));
  EXPECT_EQ(terminal_.new_output(), "after finishing\n");
}

TEST_F(ProgressDisplayTest, WrappedDisplayIsErasedFromItsFirstRow) {
  // The item bar line is 99 columns: 32 + "[" + 50 + "] " + 10 + "/100".
  struct Case {
    unsigned columns;
    std::string erase;
  };
  // 99 columns fit on one row at 99 and more. At 98 down to 50 the line wraps onto two rows and
  // the erase moves up one; 49 to 33 give three rows and up two; 32 gives four rows and up three.
  const Case cases[] = {
      {200, "\r\x1b[J"},       {99, "\r\x1b[J"},        {98, "\r\x1b[1A\x1b[J"},
      {50, "\r\x1b[1A\x1b[J"}, {49, "\r\x1b[2A\x1b[J"}, {33, "\r\x1b[2A\x1b[J"},
      {32, "\r\x1b[3A\x1b[J"},
  };
  for (const Case& c : cases) {
    Console narrow = Console::terminal(c.columns);
    const auto display = item_bar(narrow);
    display->draw();
    narrow.new_output();
    display->finish_and_clear(0);
    EXPECT_EQ(narrow.new_output(), c.erase) << c.columns << " columns";
  }
}

TEST_F(ProgressDisplayTest, DrawsNothingWithoutAnInteractiveTerminal) {
  Console pipe = Console::pipe();
  const auto piped = item_bar(pipe);
  const auto hidden = ProgressDisplay::create_hidden();
  // A pipe-backed display and a hidden one behave alike: not visible, print_above returns false,
  // and finishing still marks them finished.
  for (const auto& display : {piped, hidden}) {
    EXPECT_FALSE(display->is_visible());
    display->draw();
    clock_.advance(milliseconds(100));
    display->set_position(5);
    EXPECT_FALSE(display->print_above("line"));
    display->finish_and_clear(6);
    EXPECT_TRUE(display->is_finished());
  }
  EXPECT_EQ(pipe.new_output(), "");
}

TEST_F(ProgressDisplayTest, EveryPositionUpdateAdvancesTheSpinnerOneFrame) {
  const auto frames = bouncing_spinner_frames();
  ProgressDisplay spinner(spinner_style(false), UINT64_MAX, "s", terminal_.stream(),
                          clock_.source());
  spinner.draw();
  EXPECT_NE(terminal_.new_output().find("[" + frames[0] + "]"), std::string::npos);

  // Updates held back by the redraw limit still move the animation on.
  for (std::size_t update = 1; update <= 90; ++update) {
    spinner.set_position(update);
    EXPECT_NE(spinner.render().find("[" + frames[update % 90] + "]"), std::string::npos) << update;
  }
  // Once 66 ms have passed, update 91 redraws and shows frame 91 mod 90, which is 1.
  clock_.advance(milliseconds(66));
  spinner.set_position(91);
  EXPECT_EQ(terminal_.new_output(), std::string(kErase) + "s" + std::string(31, ' ') + "[" +
                                        frames[1] + "]" + "         91");
}

}  // namespace
}  // namespace twinsift::scanner
