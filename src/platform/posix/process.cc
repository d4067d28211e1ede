/*
 * Answers questions about the running process: the file name of its executable from
 * /proc/self/exe, its process id and its effective user id.
 */
#include "platform/process.h"

#include <unistd.h>

#include <vector>

#include "platform/os_error.h"

namespace twinsift::platform {

Result<std::string> executable_file_name() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return last_os_error();
    // readlink neither terminates the text nor reports truncation, so a result that fills the
    // buffer may be cut short; the buffer is doubled and the read tried again.
    if (static_cast<size_t>(length) < buffer.size()) {
      std::string path(buffer.data(), static_cast<size_t>(length));
      const auto slash = path.rfind('/');
      // Only the last component is kept; for example, "/usr/bin/tool" gives "tool".
      return slash == std::string::npos ? path : path.substr(slash + 1);
    }
    buffer.resize(buffer.size() * 2);
  }
}

int process_id() { return static_cast<int>(getpid()); }

std::uint32_t effective_user_id() { return static_cast<std::uint32_t>(geteuid()); }

}  // namespace twinsift::platform
