/*
 * Hands out standard output and error as shared streams, each built on its first call and the same
 * one returned afterwards.
 */
#include "platform/console.h"

#include <unistd.h>

#include "platform/posix/fd_output_stream.h"

namespace twinsift::platform {

std::shared_ptr<OutputStream> standard_output() {
  static const auto stream = std::make_shared<posix::FdOutputStream>(STDOUT_FILENO, false);
  return stream;
}

std::shared_ptr<OutputStream> standard_error() {
  static const auto stream = std::make_shared<posix::FdOutputStream>(STDERR_FILENO, false);
  return stream;
}

}  // namespace twinsift::platform
