// One progress display kept on the last line(s) of an interactive terminal.
//
// Every draw first erases what the previous draw left (rows wrapped at the terminal's width
// included), then writes the current line without a line feed, all in one write so that no
// other output lands inside it. Position updates redraw at most once per kMinimumRedrawInterval;
// lines printed above the display and finishing always take effect at once. A finished display
// has left nothing on screen and draws no more. A display with no target or with a target
// that is not an interactive terminal keeps its state but draws nothing.
//
// All members may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "scanner/console/progress_style.h"

namespace twinsift::scanner {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

MonotonicClock steady_clock_source();

// 15 redraws per second at most.
inline constexpr std::chrono::milliseconds kMinimumRedrawInterval{1000 / 15};

class ProgressDisplay {
 public:
  ProgressDisplay(ProgressStyle style, std::uint64_t length, std::string message,
                  std::shared_ptr<platform::OutputStream> target, MonotonicClock clock);

  // Unbounded, without message or target.
  static std::shared_ptr<ProgressDisplay> create_hidden();

  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  bool is_visible() const { return visible_; }
  bool is_finished() const;

  // Draws the current state now, whatever the redraw interval says.
  void draw();

  // Moves the display to `position` and its animation one frame on; redraws unless the last
  // draw was less than kMinimumRedrawInterval ago.
  void set_position(std::uint64_t position);

  // Takes the final position and erases the display. Later calls do nothing.
  void finish_and_clear(std::uint64_t position);

  // Writes `text` split at line feeds, each line ending in one, where the display stood and
  // draws the display again beneath it. A final line feed does not start another line.
  // Answers false, writing nothing, when the display is not visible.
  bool print_above(std::string_view text);

  // The line a draw would write now.
  std::string render() const;

 private:
  std::string render_locked() const;
  std::string erase_locked() const;
  // Writes `before` (erasing, lines to keep) and the current line in one write.
  void redraw_locked(std::string before);

  const ProgressStyle style_;
  const std::uint64_t length_;
  const std::string message_;
  const std::shared_ptr<platform::OutputStream> target_;
  const MonotonicClock clock_;
  const bool visible_;

  mutable std::mutex mutex_;
  std::uint64_t position_ = 0;
  std::uint64_t frame_ = 0;
  bool finished_ = false;
  std::size_t rows_on_screen_ = 0;  // 0: nothing of the display is on screen
  std::optional<std::chrono::steady_clock::time_point> last_draw_;
};

}  // namespace twinsift::scanner
