/*
 * Opens a file for appending, created private to the user when missing; append and sync go through
 * its one descriptor.
 */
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
  // O_APPEND puts each write at the file's current end; the 0600 mode applies only when the file
  // is created.
  OwnedFd fd(::open(text->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600));
  if (!fd.valid()) return last_os_error();
  return AppendFile(std::move(fd));
}

Result<void> AppendFile::append(std::string_view bytes) const {
  return write_all(handle_.get(), bytes);
}

Result<void> AppendFile::sync() const {
  if (fdatasync(handle_.get()) != 0) return last_os_error();
  return {};
}

}  // namespace twinsift::platform
