/*
 * Makes a named pipe (owner read and write only) for tests; a failing mkfifo returns the system
 * error.
 */
#include "platform/testing/special_files.h"

#include <sys/stat.h>

#include <string>

#include "platform/os_error.h"

namespace twinsift::platform::testing {

Result<void> make_fifo(std::string_view path) {
  if (mkfifo(std::string(path).c_str(), 0600) != 0) return last_os_error();
  return {};
}

}  // namespace twinsift::platform::testing
