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

// The file whose attributes are read: by path (links followed) or by an open descriptor.
struct Holder {
  const std::string* path = nullptr;
  int fd = -1;

  ssize_t list(char* names, std::size_t size) const {
    return path != nullptr ? ::listxattr(path->c_str(), names, size)
                           : ::flistxattr(fd, names, size);
  }
  ssize_t get(const std::string& name, char* value, std::size_t size) const {
    return path != nullptr ? ::getxattr(path->c_str(), name.c_str(), value, size)
                           : ::fgetxattr(fd, name.c_str(), value, size);
  }
};

// The whole NUL-separated list of names, or the error number.
Result<std::string> attribute_names(const Holder& file) {
  for (int attempt = 0; attempt < kTries; ++attempt) {
    const ssize_t size = file.list(nullptr, 0);
    if (size < 0) {
      if (no_attributes_here(errno)) return std::string();
      return last_os_error();
    }
    std::string names(static_cast<std::size_t>(size), '\0');
    if (size == 0) return names;
    const ssize_t read = file.list(names.data(), names.size());
    if (read >= 0) {
      names.resize(static_cast<std::size_t>(read));
      return names;
    }
    if (errno != ERANGE) return last_os_error();
  }
  return os_error(ERANGE);
}

// The value of one attribute; nothing when it went away since the names were listed.
Result<std::optional<std::string>> attribute_value(const Holder& file, const std::string& name) {
  for (int attempt = 0; attempt < kTries; ++attempt) {
    const ssize_t size = file.get(name, nullptr, 0);
    if (size < 0) {
      if (errno == ENODATA) return std::optional<std::string>();
      return last_os_error();
    }
    std::string value(static_cast<std::size_t>(size), '\0');
    if (size == 0) return std::optional<std::string>(std::move(value));
    const ssize_t read = file.get(name, value.data(), value.size());
    if (read >= 0) {
      value.resize(static_cast<std::size_t>(read));
      return std::optional<std::string>(std::move(value));
    }
    if (errno == ENODATA) return std::optional<std::string>();
    if (errno != ERANGE) return last_os_error();
  }
  return os_error(ERANGE);
}

Result<UserAttributes> read_attributes(const Holder& file) {
  const Result<std::string> names = attribute_names(file);
  if (!names) return names.error();
  UserAttributes attributes;
  std::string_view rest(*names);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    const std::string_view name = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!name.starts_with(kUserPrefix)) continue;
    const std::string key(name);
    Result<std::optional<std::string>> value = attribute_value(file, key);
    if (!value) return value.error();
    if (*value) attributes.emplace(key, std::move(**value));
  }
  return attributes;
}

}  // namespace

Result<UserAttributes> read_user_attributes(const std::string& path) {
  return read_attributes(Holder{&path, -1});
}

Result<UserAttributes> read_user_attributes(int fd) { return read_attributes(Holder{nullptr, fd}); }

Result<void> write_user_attributes(int fd, const UserAttributes& attributes) {
  for (const auto& [name, value] : attributes) {
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
      return last_os_error();
    }
  }
  return {};
}

}  // namespace twinsift::platform
