#include "platform/append_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/os_error.h"
#include "platform/posix/os_path.h"
#include "platform/posix/write_all.h"

namespace twinsift::platform {

Result<AppendFile> AppendFile::open(std::string_view path) {
  const Result<std::string> text = os_path(path);
  if (!text) return text.error();
  const int fd = ::open(text->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return last_os_error();
  return AppendFile(fd);
}

AppendFile::AppendFile(AppendFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) close(handle_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

AppendFile::~AppendFile() {
  if (handle_ >= 0) close(handle_);
}

Result<void> AppendFile::append(std::string_view bytes) const { return write_all(handle_, bytes); }

Result<void> AppendFile::sync() const {
  if (fdatasync(handle_) != 0) return last_os_error();
  return {};
}

}  // namespace twinsift::platform
