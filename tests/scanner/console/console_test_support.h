// Helpers for tests of console output: a clock that moves only when told to, and a view of a
// captured terminal or pipe that answers what arrived since the previous look.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "platform/testing/captured_output.h"
#include "scanner/console/progress_display.h"

namespace twinsift::scanner::testing {

// What a display writes to take itself off the screen: back to column 0, erase to the end.
inline constexpr std::string_view kErase = "\r\x1b[J";

class ManualClock {
 public:
  MonotonicClock source() const {
    return [offset = offset_] {
      return std::chrono::steady_clock::time_point{} + std::chrono::hours(1) +
             std::chrono::nanoseconds(offset->load());
    };
  }
  void advance(std::chrono::milliseconds step) {
    *offset_ += std::chrono::nanoseconds(step).count();
  }

 private:
  std::shared_ptr<std::atomic<std::int64_t>> offset_ =
      std::make_shared<std::atomic<std::int64_t>>(0);
};

class Console {
 public:
  explicit Console(platform::testing::CapturedOutput output) : output_(std::move(output)) {}

  static Console terminal(unsigned columns = 200, bool colour = false) {
    return Console(platform::testing::CapturedOutput::create_pseudo_terminal(columns, 50, colour));
  }
  static Console pipe() { return Console(platform::testing::CapturedOutput::create_pipe()); }

  std::shared_ptr<platform::OutputStream> stream() const { return output_.stream(); }

  // Everything written before this call and not answered before: a marker written after it
  // shows when all of it has arrived.
  std::string new_output() {
    const std::string marker = "\x01marker" + std::to_string(++markers_) + "\x02";
    output_.stream()->write(marker);
    const bool arrived = output_.wait_for(
        [&](const std::string& text) { return text.find(marker, seen_) != std::string::npos; });
    EXPECT_TRUE(arrived) << "output did not arrive";
    const std::string text = output_.text();
    const std::size_t at = text.find(marker, seen_);
    if (at == std::string::npos) return text.substr(seen_);
    std::string fresh = text.substr(seen_, at - seen_);
    seen_ = at + marker.size();
    return fresh;
  }

  // Waits (generously) until the output since the previous look satisfies `done`.
  bool wait_for_new(const std::function<bool(const std::string&)>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return output_.wait_for([&](const std::string& text) { return done(text.substr(seen_)); },
                            timeout);
  }

 private:
  platform::testing::CapturedOutput output_;
  std::size_t seen_ = 0;
  int markers_ = 0;
};

}  // namespace twinsift::scanner::testing
