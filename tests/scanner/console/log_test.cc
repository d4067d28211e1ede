/*
 * Drives a ScanLog over captured consoles: standard output is a pipe, standard error a
 * pseudo-terminal, and a manual clock means redraws happen only when a test moves it. The tests
 * check several behaviours. Bars draw on standard error and vanish when their last handle goes.
 * Log lines are written above a visible display, which is then redrawn beneath. Without a
 * terminal, or with no_progress, only plain lines reach the chosen stream. Lines from many threads
 * arrive whole. Output is compared through regexes because the timestamp comes from the real
 * clock.
 */
#include "scanner/console/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "scanner/console/console_test_support.h"

namespace twinsift::scanner {
namespace {

using std::chrono::milliseconds;
using testing::Console;
using testing::ManualClock;

using testing::kErase;
// Matches the bracketed millisecond timestamp at the start of every log line, whatever the wall
// clock reads.
const std::string kTimestamp = R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\])";

std::string literally(std::string_view literal) {
  // ECMAScript regex metacharacters, each given a backslash so messages and escape sequences match
  // as written; control bytes such as ESC and CR are not special and pass through unchanged.
  static const std::string kSpecial = R"(\^$.|?*+()[]{}/)";
  std::string out;
  for (char c : literal) {
    if (kSpecial.find(c) != std::string::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

bool matches(const std::string& text, const std::string& pattern) {
  // regex_match needs the whole text to match, so any unexpected trailing output fails the check.
  return std::regex_match(text, std::regex(pattern));
}

// The pattern of a plain log line of the test program, without its line feed.
std::string plain_line(std::string_view level, std::string_view message) {
  // The level comes with its padding and colon, for example " info:", and one space separates it
  // from the message.
  return kTimestamp + literally(" twinsift-test: ") + literally(level) + " " + literally(message);
}

// A spinner line whatever frame it shows.
std::string spinner_line(std::string_view message, std::uint64_t position) {
  // Any run of blanks around <===> inside the brackets, and a right-aligned position, so the
  // pattern fits every frame of the spinner.
  return literally(message) + " *" + R"(\[ *<===> *\] +)" + std::to_string(position);
}

// Mirrors the two ScanLogOptions switches so a test names only the ones it turns on.
struct Flags {
  bool lines_to_stdout = false;
  bool no_progress = false;
};

class ScanLogTest : public ::testing::Test {
 protected:
  // Replaces any earlier log, which is destroyed here. The log writes through the fixture's
  // consoles and reads time only from clock_. The returned reference lives until the next open_log
  // or replace_consoles.
  ScanLog& open_log(Flags flags = {}) {
    ScanLogOptions options;
    options.program_name = "twinsift-test";
    options.standard_output = out_.stream();
    options.standard_error = err_.stream();
    options.lines_to_stdout = flags.lines_to_stdout;
    options.no_progress = flags.no_progress;
    options.clock = clock_.source();
    log_ = std::make_unique<ScanLog>(std::move(options));
    return *log_;
  }

  // A captured console is only complete once every writer is gone, so the log goes first.
  void replace_consoles(Console out, Console err) {
    log_.reset();
    out_ = std::move(out);
    err_ = std::move(err);
  }

  ManualClock clock_;  // frozen unless a test moves it: only explicit draws reach the terminal
  // Standard output is a pipe and standard error a 200-column terminal, so by default only
  // standard error can show a display.
  Console out_ = Console::pipe();
  Console err_ = Console::terminal();
  std::unique_ptr<ScanLog> log_;
};

TEST_F(ScanLogTest, SpinnerIsDrawnUntilItsLastHandleIsReleased) {
  ScanLog& log = open_log();
  ScanBar spinner = log.new_spinner("Initializing");
  // "Initializing" is 12 columns, padded with 20 blanks to 32. Frame 0 puts <===> at the left of
  // the 50-column track, and position 0 is right-aligned in 11 columns.
  EXPECT_EQ(err_.new_output(), "Initializing" + std::string(20, ' ') + "[<===>" +
                                   std::string(45, ' ') + "]" + "          0");

  // Copies share one display: releasing one while another lives erases nothing, and the copy still
  // moves the shared position.
  ScanBar copy = spinner;
  spinner.release();
  EXPECT_EQ(err_.new_output(), "");
  copy.add_to_position(2);
  EXPECT_EQ(copy.position(), 2u);

  // Releasing the last handle erases the display; its position then reads 0.
  copy.release();
  EXPECT_EQ(err_.new_output(), kErase);
  EXPECT_EQ(copy.position(), 0u);

  // With the display gone a line goes straight to standard error.
  log.log_info("after");
  EXPECT_TRUE(matches(err_.new_output(), plain_line(" info:", "after") + "\n"));
  EXPECT_EQ(out_.new_output(), "");
}

TEST_F(ScanLogTest, LinesGoAboveTheDisplayWhichIsRedrawnBeneath) {
  ScanLog& log = open_log({.lines_to_stdout = true});  // a visible display takes the lines
  ScanBar bar = log.new_item_bar("2/6: Grouping by size", 100);
  const std::string drawn = err_.new_output();
  // A 21-column message padded to 32, an empty 50-column bar, and the count 0 of 100.
  ASSERT_EQ(drawn, "2/6: Grouping by size" + std::string(11, ' ') + "[" + std::string(50, ' ') +
                       "]          0/100");

  log.log_info("hello");
  // Each line erases the display, is written with its line feed, and is followed by the same
  // drawing; the position has not moved, so the redraw equals the first draw.
  EXPECT_TRUE(matches(err_.new_output(),
                      literally(kErase) + plain_line(" info:", "hello") + "\n" + literally(drawn)));

  log.log_warn("first\nsecond");
  // Only the first line of a multi-line message carries the timestamp and level; the second
  // follows as it is.
  EXPECT_TRUE(matches(err_.new_output(), literally(kErase) + plain_line(" warn:", "first") +
                                             "\nsecond\n" + literally(drawn)));
  EXPECT_EQ(out_.new_output(), "");
}

TEST_F(ScanLogTest, SpinnerAndByteBarFinishTheActiveDisplayWhileItsHolderGoesOn) {
  struct Case {
    const char* name;
    ScanBar (*create)(ScanLog&);
    std::string drawn_pattern;
  };
  // Each case starts from an item bar and then creates another kind of display. The earlier
  // display is marked finished and erased at once, yet its handle keeps counting. Later lines go
  // above the newer display.
  const Case cases[] = {
      {"spinner", [](ScanLog& log) { return log.new_spinner("next"); }, spinner_line("next", 0)},
      {"byte bar", [](ScanLog& log) { return log.new_byte_bar("next", 2000); },
       literally("next" + std::string(28, ' ') + "[" + std::string(50, ' ') +
                 "]        0 B/2.0 KB")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanLog& log = open_log();
    ScanBar first = log.new_item_bar("first", 10);
    // Drops the item bar's drawing so the next look starts with the new display.
    err_.new_output();

    ScanBar next = c.create(log);
    EXPECT_TRUE(matches(err_.new_output(), literally(kErase) + c.drawn_pattern));
    ASSERT_NE(first.display(), nullptr);
    EXPECT_TRUE(first.display()->is_finished());
    first.add_to_position(3);
    EXPECT_EQ(first.position(), 3u);

    log.log_info("goes above the new display");
    EXPECT_TRUE(matches(err_.new_output(), literally(kErase) +
                                               plain_line(" info:", "goes above the new display") +
                                               "\n" + c.drawn_pattern));
    first.release();
    // first's display was already erased when next appeared, so releasing it writes nothing more.
    EXPECT_EQ(err_.new_output(), "");
    next.release();
    EXPECT_EQ(err_.new_output(), kErase);
  }
}

TEST_F(ScanLogTest, ItemBarLeavesTheActiveDisplayAsItIs) {
  ScanLog& log = open_log();
  ScanBar spinner = log.new_spinner("s");
  err_.new_output();
  ScanBar items = log.new_item_bar("i", 5);
  // Unlike a spinner or byte bar, a new item bar leaves the running spinner unfinished and writes
  // no erase.
  EXPECT_FALSE(spinner.display()->is_finished());
  EXPECT_EQ(err_.new_output().find(kErase), std::string::npos);
}

TEST_F(ScanLogTest, WithoutATerminalNothingIsDrawnAndLinesGoToTheChosenStream) {
  for (const bool to_stdout : {false, true}) {
    SCOPED_TRACE(to_stdout ? "lines to stdout" : "lines to stderr");
    // Both streams are pipes, so no display is visible; moving the clock and the position must
    // still produce no drawing at all.
    replace_consoles(Console::pipe(), Console::pipe());
    ScanLog& log = open_log({.lines_to_stdout = to_stdout});
    ScanBar bar = log.new_spinner("s");
    clock_.advance(milliseconds(200));
    bar.add_to_position(5);
    log.log_info("hello");
    log.log_warn("two\nlines");
    bar.release();

    // Only the two lines reach the chosen stream, the warning's second line without a prefix.
    const std::string expected =
        plain_line(" info:", "hello") + "\n" + plain_line(" warn:", "two") + "\nlines\n";
    EXPECT_TRUE(matches((to_stdout ? out_ : err_).new_output(), expected));
    EXPECT_EQ((to_stdout ? err_ : out_).new_output(), "");
  }
}

TEST_F(ScanLogTest, NoProgressDrawsNothingEvenOnATerminal) {
  for (const bool to_stdout : {false, true}) {
    SCOPED_TRACE(to_stdout ? "lines to stdout" : "lines to stderr");
    ScanLog& log = open_log({.lines_to_stdout = to_stdout, .no_progress = true});
    // Even displays that draw nothing keep counting positions.
    const ScanBar bars[] = {log.new_spinner("s"), log.new_item_bar("i", 5),
                            log.new_byte_bar("b", 5)};
    for (const ScanBar& bar : bars) {
      EXPECT_FALSE(bar.display()->is_visible());
      bar.add_to_position(4);
      EXPECT_EQ(bar.position(), 4u);
    }
    log.log_info("straight out");
    const std::string line = plain_line(" info:", "straight out") + "\n";
    EXPECT_TRUE(matches((to_stdout ? out_ : err_).new_output(), line));
    EXPECT_EQ((to_stdout ? err_ : out_).new_output(), "");
  }
}

TEST_F(ScanLogTest, TickerMovesThePositionIntoTheDisplay) {
  ScanLog& log = open_log();
  ScanBar bar = log.new_item_bar("m", 100);
  err_.new_output();
  // The additions only change the position; drawing waits for the ticker on a later clock step.
  bar.add_to_position(40);
  bar.add_to_position(2);
  // The ticker may catch the first addition alone and draw it; time then has to pass again
  // before it may draw the second, so it is moved on until the display shows both.
  bool shown = false;
  for (int tick = 0; tick < 50 && !shown; ++tick) {
    // Each step moves the clock 100 ms, past the 66 ms gap between redraws, then waits up to 200
    // ms of real time for 42/100 to appear; 50 steps bound the wait.
    clock_.advance(milliseconds(100));
    shown = err_.wait_for_new(
        [](const std::string& text) { return text.find("        42/100") != std::string::npos; },
        milliseconds(200));
  }
  EXPECT_TRUE(shown);
}

TEST_F(ScanLogTest, ConcurrentLinesAreNeverInterleaved) {
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 100;
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "above a display on a terminal" : "plain on a pipe");
    // The 95-column spinner line wraps onto two rows of a 60-column terminal, so erasing it needs
    // the cursor-up sequence.
    replace_consoles(Console::pipe(), terminal ? Console::terminal(60) : Console::pipe());
    ScanLog& log = open_log();
    ScanBar bar = log.new_spinner("busy");

    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&log, &bar, t] {
        for (int i = 0; i < kLinesEach; ++i) {
          log.log_info("worker " + std::to_string(t) + " line " + std::to_string(i));
          bar.add_to_position(1);
        }
      });
    }
    // The clock moves in 20 ms steps while workers write, so redraws race the lines.
    for (int i = 0; i < 50; ++i) clock_.advance(milliseconds(20));  // let the ticker redraw
    for (std::thread& worker : workers) worker.join();
    bar.release();

    const std::string output = err_.new_output();
    // On a terminal each line follows the erasing of the display (after any redraws); the
    // display's own last drawing follows the final line feed.
    const std::regex line_pattern((terminal ? R"([^\n]*\r(?:\x1b\[\d+A)?\x1b\[J)" : std::string()) +
                                  plain_line(" info:", "") + R"(worker (\d+) line (\d+))");
    // Each line is matched whole and its worker and number collected; 800 distinct pairs show
    // every line arrived once and intact.
    std::set<std::pair<int, int>> seen;
    std::size_t start = 0;
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string piece = output.substr(start, end - start);
      std::smatch match;
      ASSERT_TRUE(std::regex_match(piece, match, line_pattern)) << ::testing::PrintToString(piece);
      seen.emplace(std::stoi(match[1]), std::stoi(match[2]));
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLinesEach));
    // Whatever follows the final line feed holds no further line feed, so no log line goes
    // unchecked.
    EXPECT_EQ(output.substr(start).find('\n'), std::string::npos);
  }
}

TEST_F(ScanLogTest, ColourOnlyWhenStandardErrorIsAColourTerminal) {
  const std::string sgr = R"(\x1b\[[0-9;]*m)";
  {
    replace_consoles(Console::pipe(), Console::terminal(200, true));
    ScanLog& log = open_log({.lines_to_stdout = true});
    ScanBar bar = log.new_item_bar("m", 10);
    const std::string drawn = err_.new_output();
    // With colour the display's message, "m" padded to 32 columns, starts bold cyan and is reset
    // before the bar opens.
    EXPECT_EQ(drawn.rfind("\x1b[36m\x1b[1mm" + std::string(31, ' ') + "\x1b[0m[", 0), 0u);

    log.log_info("hi");
    // The line carries the same dim timestamp, yellow name and green level as format_log_line, and
    // the unchanged drawing follows.
    EXPECT_TRUE(matches(
        err_.new_output(),
        literally(std::string(kErase) + "\x1b[2m") + kTimestamp +
            literally("\x1b[0m \x1b[33mtwinsift-test\x1b[0m: \x1b[32m info:\x1b[0m hi\n" + drawn)));
    bar.release();
    err_.new_output();

    // The colouring follows standard error, whichever stream takes the line.
    log.log_warn("on stdout");
    EXPECT_TRUE(
        matches(out_.new_output(), literally("\x1b[2m") + kTimestamp +
                                       literally("\x1b[0m \x1b[33mtwinsift-test\x1b[0m: \x1b[33m "
                                                 "warn:\x1b[0m on stdout\n")));
  }
  {
    // A terminal without colour: the same steps must write no SGR sequence anywhere.
    replace_consoles(Console::pipe(), Console::terminal(200, false));
    ScanLog& log = open_log();
    ScanBar bar = log.new_item_bar("m", 10);
    log.log_info("hi");
    bar.release();
    const std::string output = err_.new_output();
    EXPECT_NE(output.find("hi\n"), std::string::npos);
    EXPECT_FALSE(std::regex_search(output, std::regex(sgr))) << ::testing::PrintToString(output);
  }
}

// The name comes from the running test binary, so this holds only when the tests run as
// twinsift_tests.
TEST(NewScanLog, NamesTheProgramAfterTheExecutableWithBothFlagsOff) {
  ScanLog log = new_scan_log();
  EXPECT_EQ(log.program_name(), "twinsift_tests");
  EXPECT_FALSE(log.lines_to_stdout());
  EXPECT_FALSE(log.no_progress());
}

}  // namespace
}  // namespace twinsift::scanner
