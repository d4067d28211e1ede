// The looks of the scan's three progress displays: a spinner while the amount of work is
// unknown, an item bar and a byte bar once it is known.
//
// Every layout starts with the message padded to 32 columns so that the spinners and bars of
// successive stages line up; with colour the message is bold cyan.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "scanner/console/progress_template.h"

namespace twinsift::scanner {

struct ProgressStyle {
  ProgressTemplate layout;
  std::span<const std::string> spinner_frames;  // empty when the layout has no spinner
  std::string_view progress_chars;
};

ProgressStyle spinner_style(bool colour);
ProgressStyle item_bar_style(bool colour);
ProgressStyle byte_bar_style(bool colour);

// 90 frames of 50 columns: a "<===>" marker moving from the left edge to the right edge and
// back, the rightmost frame shown twice at the turn and the leftmost one last.
std::span<const std::string> bouncing_spinner_frames();

}  // namespace twinsift::scanner
