// Result<T>: a value or an error, the way every fallible operation of the back end answers;
// Result<void> for an operation that answers nothing but may fail.
// The default error type, Error, carries a message for people and, when the failure came from
// the operating system, its error number (0 otherwise), from which its kind follows. Errors are
// made by the factories below and, for the system's errors, by platform/os_error.h. Operations
// with a richer error record name it as the second argument: Result<T, PatternError>.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace twinsift {

// What callers branch on, whatever the message says.
enum class ErrorKind : std::uint8_t {
  kOther,
  kNotFound,             // the path, or one of its folders, does not exist
  kAlreadyExists,        // something is at the name already
  kPermissionDenied,     // this user may not do it to this file or folder (or the file forbids it)
  kReadOnlyFileSystem,   // the file system is mounted read-only
  kTooManyLinks,         // the file has as many names as its file system allows
  kCrossDevice,          // the two paths are on different file systems
  kThroughSymbolicLink,  // a folder on the path, or the file itself, is a symbolic link
  kNameTooLong,          // the path, or one name in it, is longer than the system accepts
};

struct Error {
  int code = 0;  // the system's error number; 0 for a failure the program found itself
  std::string message;

  ErrorKind kind() const;
};

// A failure the program found itself: a message for people and no system error number.
inline Error plain_error(std::string message) { return Error{0, std::move(message)}; }

// `cause` told with what was being done: "<context>: <cause's message>", keeping its system
// error number (and so its kind).
inline Error error_in_context(const Error& cause, std::string_view context) {
  std::string message;
  message.reserve(context.size() + 2 + cause.message.size());
  message.append(context).append(": ").append(cause.message);
  return Error{cause.code, std::move(message)};
}

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const E& error() const { return std::get<1>(state_); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const E& error() const { return error_; }

 private:
  E error_{};
  bool ok_ = true;
};

}  // namespace twinsift
