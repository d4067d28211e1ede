// The scan's console output: one progress display at a time and timestamped info and warn
// lines printed above it, so that the display stays on the terminal's last line.
//
// A ScanLog belongs to one scan and is shared by reference with every stage; all of its
// members may be called from any thread. Its mutex serialises display changes and lines, so
// no line is ever interleaved with another line or with a display being replaced; it is always
// taken before a display's own lock.
//
// Displays draw only when standard error is an interactive terminal; lines then go above the
// live display. Otherwise (no display, hidden displays, standard error not a terminal) a line
// goes to standard error, or to standard output with lines_to_stdout. Nothing here ever fails
// the scan: absent streams swallow what is written to them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "scanner/console/log_line.h"
#include "scanner/console/progress_display.h"

namespace twinsift::scanner {

class ScanLog;

// A handle on one progress display, cheap to copy; copies share the display. The stages
// advance the position, a ticker thread moves it into the display every 50 ms, and when the
// last copy is released the display is finished and erased and its ticker stops. An empty
// handle (default-constructed or released) ignores additions and reads 0.
class ScanBar {
 public:
  ScanBar() = default;

  // One relaxed atomic addition: no lock, no drawing, cheap enough for every block hashed.
  void add_to_position(std::uint64_t amount) const;
  std::uint64_t position() const;

  // Drops this handle's share of the display.
  void release() { bar_.reset(); }

  // The display itself, for inspection.
  const ProgressDisplay* display() const;

 private:
  friend class ScanLog;
  struct Shared;
  explicit ScanBar(std::shared_ptr<Shared> bar) : bar_(std::move(bar)) {}

  std::shared_ptr<Shared> bar_;
};

struct ScanLogOptions {
  std::string program_name;
  std::shared_ptr<platform::OutputStream> standard_output = platform::standard_output();
  std::shared_ptr<platform::OutputStream> standard_error = platform::standard_error();
  // Where lines go when they cannot be printed above a display: standard output or error.
  bool lines_to_stdout = false;
  // Every display is created hidden and never becomes the active one.
  bool no_progress = false;
  // Paces the displays' redraws; replaceable so that tests decide when time passes.
  MonotonicClock clock = steady_clock_source();
};

class ScanLog {
 public:
  explicit ScanLog(ScanLogOptions options);
  ScanLog(const ScanLog&) = delete;
  ScanLog& operator=(const ScanLog&) = delete;

  const std::string& program_name() const { return options_.program_name; }
  bool lines_to_stdout() const { return options_.lines_to_stdout; }
  bool no_progress() const { return options_.no_progress; }

  // Finishes and erases the active display if it is still alive, then shows a spinner.
  ScanBar new_spinner(std::string_view message);
  // Leaves a display still alive in the active slot as it is: its holder releases it first.
  ScanBar new_item_bar(std::string_view message, std::uint64_t length);
  // Finishes and erases the active display if it is still alive, then shows a byte bar.
  ScanBar new_byte_bar(std::string_view message, std::uint64_t total_bytes);

  void log_info(std::string_view message);
  void log_warn(std::string_view message);

  // Prints a finished line (line feeds inside it start new lines).
  void print_above_bar(std::string line);

 private:
  enum class Kind { kSpinner, kItemBar, kByteBar };
  ScanBar new_display(Kind kind, std::string_view message, std::uint64_t length);
  void write_line(LogLevel level, std::string_view message);

  const ScanLogOptions options_;
  const bool colour_;

  std::mutex mutex_;
  std::weak_ptr<ScanBar::Shared> active_bar_;
};

// A ScanLog on the process's standard streams, named after the running executable.
ScanLog new_scan_log();

}  // namespace twinsift::scanner
