/*
 * Draws one progress line at the bottom of a terminal and keeps it there while other text is
 * printed above it. Every public member takes `mutex_` and then uses the `_locked` helpers. Each
 * draw is built as one string: `erase_locked` rubs out the `rows_on_screen_` rows left by the
 * previous draw, and `redraw_locked` appends the freshly rendered line and records how many rows
 * it now takes and when it was drawn. `set_position` is throttled by `last_draw_`, while `draw`,
 * `print_above` and `finish_and_clear` act at once. Once `finished_` is set, only `print_above`
 * still writes.
 */
#include "scanner/console/progress_display.h"

#include <limits>

#include <fmt/format.h>

namespace twinsift::scanner {

MonotonicClock steady_clock_source() {
  return [] { return std::chrono::steady_clock::now(); };
}

ProgressDisplay::ProgressDisplay(ProgressStyle style, std::uint64_t length, std::string message,
                                 std::shared_ptr<platform::OutputStream> target,
                                 MonotonicClock clock)
    : style_(std::move(style)),
      length_(length),
      message_(std::move(message)),
      target_(std::move(target)),
      clock_(std::move(clock)),
      visible_(target_ != nullptr && target_->is_terminal()) {}

std::shared_ptr<ProgressDisplay> ProgressDisplay::create_hidden() {
  return std::make_shared<ProgressDisplay>(spinner_style(false),
                                           std::numeric_limits<std::uint64_t>::max(), "", nullptr,
                                           steady_clock_source());
}

bool ProgressDisplay::is_finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

void ProgressDisplay::draw() {
  std::lock_guard lock(mutex_);
  // Passing the erase string as `before` makes the old rows vanish and the new line appear in the
  // same write.
  if (!visible_ || finished_) return;
  redraw_locked(erase_locked());
}

void ProgressDisplay::set_position(std::uint64_t position) {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  position_ = position;
  ++frame_;
  if (!visible_) return;
  // With no earlier draw `last_draw_` is empty, so the first update always draws. Skipped updates
  // still move `position_` and `frame_`, so the next draw shows the latest state.
  if (last_draw_ && clock_() - *last_draw_ < kMinimumRedrawInterval) return;
  redraw_locked(erase_locked());
}

void ProgressDisplay::finish_and_clear(std::uint64_t position) {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  position_ = position;
  finished_ = true;
  // Only the erase is written; no new line is drawn, so the cursor stays at the start of the now
  // empty first row.
  if (visible_ && rows_on_screen_ > 0) {
    target_->write(erase_locked());
    rows_on_screen_ = 0;
  }
}

bool ProgressDisplay::print_above(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (!visible_) return false;
  std::string lines = erase_locked();
  std::size_t at = 0;
  // Each pass copies the text up to the next line feed, or to the end, and adds one line feed.
  // "a\n" gives one line and "a\n\nb" three, with an empty middle line. An empty `text` still
  // writes one empty line.
  do {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.append(text.substr(at, end - at));
    lines.push_back('\n');
    at = end + 1;
  } while (at < text.size());
  // A finished display is not drawn again, so only the erase and the lines are written, and
  // nothing of the display is left on screen.
  if (finished_) {
    target_->write(lines);
    rows_on_screen_ = 0;
  } else {
    redraw_locked(std::move(lines));
  }
  return true;
}

std::string ProgressDisplay::render() const {
  std::lock_guard lock(mutex_);
  return render_locked();
}

std::string ProgressDisplay::render_locked() const {
  ProgressValues values;
  values.message = message_;
  values.position = position_;
  values.length = length_;
  if (!style_.spinner_frames.empty()) {
    values.spinner_frame = style_.spinner_frames[frame_ % style_.spinner_frames.size()];
  }
  values.progress_chars = style_.progress_chars;
  return style_.layout.render(values);
}

std::string ProgressDisplay::erase_locked() const {
  if (rows_on_screen_ == 0) return {};
  // Back to the start of the display's first row, then erase everything below.
  std::string erase = "\r";
  // Example: three rows on screen gives "\r", then cursor up 2, then erase below, which lands on
  // the first row before clearing.
  if (rows_on_screen_ > 1) erase += fmt::format("\x1b[{}A", rows_on_screen_ - 1);
  erase += "\x1b[J";
  return erase;
}

void ProgressDisplay::redraw_locked(std::string before) {
  const std::string line = render_locked();
  // A line exactly as wide as the terminal leaves the cursor on its last column, not on a new
  // row, so it takes one row.
  const std::size_t columns = visible_columns(line);
  const std::size_t width = target_->columns();
  // Ceiling division of visible columns by terminal width. With width 80, a line of 80 columns
  // takes 1 row and one of 81 takes 2. An unknown width (0) or an empty line counts as one row, so
  // the next erase still clears that row.
  rows_on_screen_ = width == 0 || columns == 0 ? 1 : (columns - 1) / width + 1;
  last_draw_ = clock_();
  target_->write(before + line);
}

}  // namespace twinsift::scanner
