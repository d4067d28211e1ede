#include "platform/posix/user_attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/os_error.h"

namespace twinsift::platform {
namespace {

constexpr std::string_view kUserPrefix = "user.";

// A list or a value may grow between asking its size and reading it (another program setting
// an attribute); this many tries are plenty for anything but a file rewritten without pause.
constexpr int kTries = 8;

// ENOTSUP: the file system keeps no extended attributes, so the file has none.
bool no_attributes_here(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// The whole NUL-separated list of names, or the error number.
Result<std::string> attribute_names(const std::string& path) {
  for (int attempt = 0; attempt < kTries; ++attempt) {
    const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
    if (size < 0) {
      if (no_attributes_here(errno)) return std::string();
      return last_os_error();
    }
    std::string names(static_cast<std::size_t>(size), '\0');
    if (size == 0) return names;
    const ssize_t read = ::listxattr(path.c_str(), names.data(), names.size());
    if (read >= 0) {
      names.resize(static_cast<std::size_t>(read));
      return names;
    }
    if (errno != ERANGE) return last_os_error();
  }
  return os_error(ERANGE);
}

// The value of one attribute; nothing when it went away since the names were listed.
Result<std::optional<std::string>> attribute_value(const std::string& path,
                                                   const std::string& name) {
  for (int attempt = 0; attempt < kTries; ++attempt) {
    const ssize_t size = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (size < 0) {
      if (errno == ENODATA) return std::optional<std::string>();
      return last_os_error();
    }
    std::string value(static_cast<std::size_t>(size), '\0');
    if (size == 0) return std::optional<std::string>(std::move(value));
    const ssize_t read = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (read >= 0) {
      value.resize(static_cast<std::size_t>(read));
      return std::optional<std::string>(std::move(value));
    }
    if (errno == ENODATA) return std::optional<std::string>();
    if (errno != ERANGE) return last_os_error();
  }
  return os_error(ERANGE);
}

}  // namespace

Result<UserAttributes> read_user_attributes(const std::string& path) {
  const Result<std::string> names = attribute_names(path);
  if (!names) return names.error();
  UserAttributes attributes;
  std::string_view rest(*names);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    const std::string_view name = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!name.starts_with(kUserPrefix)) continue;
    const std::string key(name);
    Result<std::optional<std::string>> value = attribute_value(path, key);
    if (!value) return value.error();
    if (*value) attributes.emplace(key, std::move(**value));
  }
  return attributes;
}

Result<void> write_user_attributes(const std::string& path, const UserAttributes& attributes) {
  for (const auto& [name, value] : attributes) {
    if (::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
      return last_os_error();
    }
  }
  return {};
}

}  // namespace twinsift::platform
