/*
 * Maps system error numbers onto the program's error kinds and builds Error values that carry the
 * number together with a readable text. Each Error keeps the raw code, so kind() can classify it
 * later.
 */
#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace twinsift {

// Only the numbers listed get a kind of their own. ENOTDIR joins ENOENT as not found, and EPERM
// joins EACCES as permission denied; every other number is kOther.
ErrorKind Error::kind() const {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      return ErrorKind::kNotFound;
    case EEXIST:
      return ErrorKind::kAlreadyExists;
    case EACCES:
    case EPERM:
      return ErrorKind::kPermissionDenied;
    case EROFS:
      return ErrorKind::kReadOnlyFileSystem;
    case EMLINK:
      return ErrorKind::kTooManyLinks;
    case EXDEV:
      return ErrorKind::kCrossDevice;
    case ELOOP:
      return ErrorKind::kThroughSymbolicLink;
    case ENAMETOOLONG:
      return ErrorKind::kNameTooLong;
    default:
      return ErrorKind::kOther;
  }
}

namespace platform {

Error os_error(int code) {
  char buffer[256];
  // GNU strerror_r: returns the text, which may or may not live in `buffer`.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  // The message reads like "<system text> (os error 2)", so the number stays visible beside the
  // text.
  return Error{code, fmt::format("{} (os error {})", text, code)};
}

Error os_error(int code, std::string message) { return Error{code, std::move(message)}; }

// errno must be read before any other call can change it, so this goes right after the failing
// call.
Error last_os_error() { return os_error(errno); }

}  // namespace platform
}  // namespace twinsift
