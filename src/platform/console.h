// The process's standard output and standard error as byte sinks, with the facts a progress
// display needs about them: whether they are an interactive terminal, whether it shows colour,
// and how wide it is.
#pragma once

#include <memory>
#include <string_view>

namespace twinsift::platform {

class OutputStream {
 public:
  virtual ~OutputStream() = default;

  // Writes all of `bytes` in one go where the system allows. A closed or absent stream swallows
  // what is written: console output never fails the caller.
  virtual void write(std::string_view bytes) = 0;

  virtual bool is_terminal() const = 0;

  // A terminal that shows ANSI colours: a terminal whose TERM is set and is not "dumb", and the
  // user has not asked for no colour (NO_COLOR).
  virtual bool supports_colour() const = 0;

  // Columns of the terminal now, or 0 when it is not a terminal or does not say.
  virtual unsigned columns() const = 0;
};

std::shared_ptr<OutputStream> standard_output();
std::shared_ptr<OutputStream> standard_error();

}  // namespace twinsift::platform
