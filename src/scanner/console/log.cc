/*
 * Wraps each progress display in a reference-counted Shared record holding an atomic position and
 * a ticker thread, while ScanLog keeps only a weak pointer to the newest shown one. Stages add to
 * the position without locks, and the ticker copies it into the display every 50 ms. Display
 * changes and every printed line take the log's mutex, so lines land above the active display or,
 * failing that, on a plain stream.
 */
#include "scanner/console/log.h"

#include <chrono>
#include <condition_variable>
#include <limits>
#include <system_error>
#include <thread>

#include "base/utf8.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace twinsift::scanner {
namespace {

constexpr std::chrono::milliseconds kTickerInterval{50};
constexpr std::string_view kFallbackProgramName = "twinsift";

bool is_colour_terminal(const std::shared_ptr<platform::OutputStream>& stream) {
  return stream != nullptr && stream->is_terminal() && stream->supports_colour();
}

}  // namespace

// The display, its position counter and the ticker thread that moves the one into the other.
// The ticker is woken and joined when the last handle goes, so no thread outlives its display.
struct ScanBar::Shared {
  // If the thread cannot be started, `ticker` stays unjoinable and the destructor skips the join.
  explicit Shared(std::shared_ptr<ProgressDisplay> shown) : display(std::move(shown)) {
    try {
      ticker = std::thread([this] { run_ticker(); });
    } catch (const std::system_error&) {
      // Without a ticker the display only shows its final state; the scan goes on regardless.
    }
  }

  ~Shared() {
    // Finishing with the current position shows counts added since the ticker's last pass.
    display->finish_and_clear(position.load(std::memory_order_relaxed));
    {
      std::lock_guard lock(ticker_mutex);
      released = true;
    }
    ticker_wake.notify_all();
    if (ticker.joinable()) ticker.join();
  }

  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  void run_ticker() {
    std::unique_lock lock(ticker_mutex);
    while (!released) {
      // The mutex is dropped around the display calls so the destructor can set `released` without
      // waiting on a redraw; `wait_for` rechecks `released`, so a wake-up sent before the wait is
      // not lost.
      lock.unlock();
      if (display->is_finished()) return;
      display->set_position(position.load(std::memory_order_relaxed));
      lock.lock();
      ticker_wake.wait_for(lock, kTickerInterval, [this] { return released; });
    }
  }

  std::atomic<std::uint64_t> position{0};
  const std::shared_ptr<ProgressDisplay> display;

  std::mutex ticker_mutex;
  std::condition_variable ticker_wake;
  bool released = false;
  std::thread ticker;  // started in the constructor body, once every member it uses exists
};

void ScanBar::add_to_position(std::uint64_t amount) const {
  if (bar_) bar_->position.fetch_add(amount, std::memory_order_relaxed);
}

std::uint64_t ScanBar::position() const {
  return bar_ ? bar_->position.load(std::memory_order_relaxed) : 0;
}

const ProgressDisplay* ScanBar::display() const { return bar_ ? bar_->display.get() : nullptr; }

ScanLog::ScanLog(ScanLogOptions options)
    : options_(std::move(options)), colour_(is_colour_terminal(options_.standard_error)) {}

ScanBar ScanLog::new_spinner(std::string_view message) {
  // The largest `uint64_t` as length gives the spinner no end it can reach.
  return new_display(Kind::kSpinner, message, std::numeric_limits<std::uint64_t>::max());
}

ScanBar ScanLog::new_item_bar(std::string_view message, std::uint64_t length) {
  return new_display(Kind::kItemBar, message, length);
}

ScanBar ScanLog::new_byte_bar(std::string_view message, std::uint64_t total_bytes) {
  return new_display(Kind::kByteBar, message, total_bytes);
}

ScanBar ScanLog::new_display(Kind kind, std::string_view message, std::uint64_t length) {
  if (options_.no_progress) {
    // A hidden display is never stored in `active_bar_`, so lines never go above it and no later
    // display finishes it.
    return ScanBar(std::make_shared<ScanBar::Shared>(ProgressDisplay::create_hidden()));
  }

  // The whole change happens under the lock, the first draw included, so that no line lands
  // between erasing the old display and drawing the new one.
  std::lock_guard lock(mutex_);
  if (kind != Kind::kItemBar) {
    // The weak pointer yields nothing once every handle of the old display is gone; its destructor
    // has then already finished it.
    if (const auto previous = active_bar_.lock()) {
      previous->display->finish_and_clear(previous->position.load(std::memory_order_relaxed));
    }
  }

  ProgressStyle style = kind == Kind::kSpinner   ? spinner_style(colour_)
                        : kind == Kind::kItemBar ? item_bar_style(colour_)
                                                 : byte_bar_style(colour_);
  auto display = std::make_shared<ProgressDisplay>(std::move(style), length, std::string(message),
                                                   options_.standard_error, options_.clock);
  display->draw();
  auto bar = std::make_shared<ScanBar::Shared>(std::move(display));
  // Held weakly, so the log never keeps a display alive after its stages release it; an item bar
  // takes this slot even while the older display lives on.
  active_bar_ = bar;
  return ScanBar(std::move(bar));
}

void ScanLog::log_info(std::string_view message) { write_line(LogLevel::kInfo, message); }

void ScanLog::log_warn(std::string_view message) { write_line(LogLevel::kWarn, message); }

void ScanLog::write_line(LogLevel level, std::string_view message) {
  const platform::LocalDateTime now = platform::to_local_time(std::chrono::system_clock::now());
  print_above_bar(format_log_line(now, options_.program_name, level, message, colour_));
}

void ScanLog::print_above_bar(std::string line) {
  std::lock_guard lock(mutex_);
  // When no display is alive or `print_above` declines the line, the line falls through to the
  // plain stream with a newline added.
  if (const auto bar = active_bar_.lock(); bar && bar->display->print_above(line)) return;

  const auto& stream =
      options_.lines_to_stdout ? options_.standard_output : options_.standard_error;
  if (stream == nullptr) return;
  line.push_back('\n');
  stream->write(line);
}

ScanLog new_scan_log() {
  ScanLogOptions options;
  const Result<std::string> executable = platform::executable_file_name();
  // A failed or empty executable name falls back to the fixed name; any other name is converted
  // lossily to UTF-8.
  options.program_name = executable.ok() && !executable->empty()
                             ? base::utf8_lossy(*executable)
                             : std::string(kFallbackProgramName);
  return ScanLog(std::move(options));
}

}  // namespace twinsift::scanner
