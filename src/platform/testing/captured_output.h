// For tests: an OutputStream whose bytes are captured, behind a pseudo-terminal or a pipe, so that
// code writing to a console can be checked exactly as a terminal or a pipe would receive it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/console.h"

namespace twinsift::platform::testing {

class CapturedOutput {
 public:
  // A pseudo-terminal in raw mode (no newline translation) of the given size. `colour` is what
  // the stream reports from supports_colour().
  static CapturedOutput create_pseudo_terminal(unsigned columns, unsigned rows, bool colour);
  static CapturedOutput create_pipe();

  CapturedOutput(CapturedOutput&&) noexcept;
  CapturedOutput& operator=(CapturedOutput&&) noexcept;
  ~CapturedOutput();

  // The writing end. Hand copies out; finish() needs every copy released.
  std::shared_ptr<OutputStream> stream() const;

  // What has arrived so far.
  std::string text() const;

  // Waits until `done(text())` holds or `timeout` passes; answers whether it held.
  bool wait_for(const std::function<bool(const std::string&)>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Drops this object's writing end, waits for every byte written through any copy of it (all
  // copies must have been released), and answers the whole text.
  std::string finish();

 private:
  struct State;
  explicit CapturedOutput(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace twinsift::platform::testing
