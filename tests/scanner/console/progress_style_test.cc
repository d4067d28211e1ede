/*
 * Checks the layouts of the three progress styles by rendering fixed values and comparing exact
 * strings. The values cover the ninety bouncing spinner frames, the 32-column message field, the
 * 50-column bar with its item count or byte sizes, and colour limited to the message. render()
 * fills ProgressValues the way a display would, taking a spinner frame only from styles that have
 * frames.
 */
#include "scanner/console/progress_style.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace twinsift::scanner {
namespace {

std::string render(const ProgressStyle& style, std::string_view message, std::uint64_t position,
                   std::uint64_t length, std::size_t frame = 0) {
  ProgressValues values;
  values.message = message;
  values.position = position;
  values.length = length;
  // Styles without frames leave spinner_frame unset; for styles with frames, frame must be below
  // their count.
  if (!style.spinner_frames.empty()) values.spinner_frame = style.spinner_frames[frame];
  values.progress_chars = style.progress_chars;
  return style.layout.render(values);
}

std::string blanks(std::size_t count) { return std::string(count, ' '); }
std::string filled(std::size_t count) { return std::string(count, '='); }

// "2/6: Grouping by size" is 21 columns; every layout pads the message to 32.
constexpr std::string_view kMessage = "2/6: Grouping by size";
const std::string kPaddedMessage = std::string(kMessage) + blanks(11);

TEST(SpinnerFrames, BounceFromLeftToRightAndBackInNinetyFrames) {
  const auto frames = bouncing_spinner_frames();
  ASSERT_EQ(frames.size(), 90u);
  // Frame i puts the 5-column <===> after i blanks, so frames 0 to 44 move it from column 0 to
  // column 44, and frames 45 to 89 mirror them back.
  for (std::size_t i = 0; i < 45; ++i) {
    EXPECT_EQ(frames[i], blanks(i) + "<===>" + blanks(45 - i)) << i;
  }
  for (std::size_t i = 45; i < 90; ++i) {
    EXPECT_EQ(frames[i], frames[89 - i]) << i;
  }
  EXPECT_EQ(frames[44], frames[45]);  // the turn at the right edge shows twice
  EXPECT_EQ(frames[89], "<===>" + blanks(45));
  for (const std::string& frame : frames) EXPECT_EQ(frame.size(), 50u);
}

TEST(SpinnerStyle, MessageThenFrameThenRightAlignedPosition) {
  const ProgressStyle style = spinner_style(false);
  // Frame 3 shows three blanks before <===>, and 1234 is right-aligned in 11 columns after the
  // closing bracket.
  EXPECT_EQ(
      render(style, "Initializing", 1234, std::numeric_limits<std::uint64_t>::max(), 3),
      "Initializing" + blanks(20) + "[" + blanks(3) + "<===>" + blanks(42) + "]" + "       1234");
}

TEST(ItemBarStyle, FiftyColumnBarAndPlainCounts) {
  const ProgressStyle style = item_bar_style(false);
  const std::string head = kPaddedMessage + "[";
  EXPECT_EQ(render(style, kMessage, 0, 200), head + blanks(50) + "]          0/200");
  // 50 of 200 is a quarter of 50 columns, so 12 are filled, '>' takes the 13th and 37 blanks
  // follow; a full bar has no '>'.
  EXPECT_EQ(render(style, kMessage, 50, 200),
            head + filled(12) + ">" + blanks(37) + "]         50/200");
  EXPECT_EQ(render(style, kMessage, 200, 200), head + filled(50) + "]        200/200");
}

TEST(ByteBarStyle, FiftyColumnBarAndByteSizes) {
  const ProgressStyle style = byte_bar_style(false);
  const std::string head = kPaddedMessage + "[";
  // Sizes use decimal units: 1'500'000 bytes show as 1.5 MB and fill 25 of 50 columns, and zero
  // prints as 0 B.
  EXPECT_EQ(render(style, kMessage, 0, 3'000'000), head + blanks(50) + "]        0 B/3.0 MB");
  EXPECT_EQ(render(style, kMessage, 1'500'000, 3'000'000),
            head + filled(25) + ">" + blanks(24) + "]     1.5 MB/3.0 MB");
  EXPECT_EQ(render(style, kMessage, 3'000'000, 3'000'000),
            head + filled(50) + "]     3.0 MB/3.0 MB");
}

TEST(ProgressStyles, ColourWrapsOnlyTheMessageInBoldCyan) {
  const ProgressStyle styles[] = {spinner_style(true), item_bar_style(true), byte_bar_style(true)};
  // Bold cyan opens before the padded message and a reset closes it just before the bar; no escape
  // appears later in the line.
  const std::string message = "\x1b[36m\x1b[1m" + kPaddedMessage + "\x1b[0m[";
  for (const ProgressStyle& style : styles) {
    const std::string line = render(style, kMessage, 1, 2);
    EXPECT_EQ(line.substr(0, message.size()), message);
    EXPECT_EQ(line.find('\x1b', message.size()), std::string::npos) << line;
  }
}

TEST(ProgressStyles, StagesLineUpWhateverTheMessageLength) {
  // A 2-column and a 29-column message both leave the bar's bracket at column 32.
  const std::string short_one = render(item_bar_style(false), "Hi", 1, 2);
  const std::string long_one = render(item_bar_style(false), "6/6: Comparing whole contents", 1, 2);
  EXPECT_EQ(short_one.find('['), 32u);
  EXPECT_EQ(long_one.find('['), 32u);
}

}  // namespace
}  // namespace twinsift::scanner
