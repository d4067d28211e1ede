#include "platform/testing/faulty_file_operations.h"

#include "platform/os_error.h"

namespace twinsift::platform::testing {
namespace {

std::vector<std::string> texts(std::initializer_list<std::string_view> arguments) {
  return std::vector<std::string>(arguments.begin(), arguments.end());
}

}  // namespace

std::string_view operation_name(FileOperation operation) {
  switch (operation) {
    case FileOperation::kResolve:
      return "resolve";
    case FileOperation::kStatus:
      return "status";
    case FileOperation::kOwner:
      return "owner";
    case FileOperation::kRenameNoReplace:
      return "rename_no_replace";
    case FileOperation::kRenameReplace:
      return "rename_replace";
    case FileOperation::kHardLink:
      return "hard_link";
    case FileOperation::kRemove:
      return "remove";
    case FileOperation::kCopyFile:
      return "copy_file";
    case FileOperation::kSameContent:
      return "same_content";
    case FileOperation::kSecurity:
      return "security";
    case FileOperation::kSetOwner:
      return "set_owner";
    case FileOperation::kSetMode:
      return "set_mode";
    case FileOperation::kSetAccessAcl:
      return "set_access_acl";
  }
  return "unknown";
}

std::ostream& operator<<(std::ostream& out, const FileOperationCall& call) {
  out << operation_name(call.operation) << "(";
  for (std::size_t i = 0; i < call.arguments.size(); ++i) {
    out << (i == 0 ? "" : ", ") << '"' << call.arguments[i] << '"';
  }
  return out << ")";
}

void FaultyFileOperations::fail(FileOperation operation, int nth, int error_code) {
  const std::lock_guard lock(mutex_);
  failures_[{operation, nth}] = error_code;
}

std::vector<FileOperationCall> FaultyFileOperations::calls() const {
  const std::lock_guard lock(mutex_);
  return calls_;
}

int FaultyFileOperations::call_count(FileOperation operation) const {
  const std::lock_guard lock(mutex_);
  const auto found = counts_.find(operation);
  return found == counts_.end() ? 0 : found->second;
}

int FaultyFileOperations::record(FileOperation operation, std::vector<std::string> arguments) {
  const std::lock_guard lock(mutex_);
  calls_.push_back(FileOperationCall{operation, std::move(arguments)});
  const int nth = ++counts_[operation];
  const auto failure = failures_.find({operation, nth});
  return failure == failures_.end() ? 0 : failure->second;
}

Result<std::string> FaultyFileOperations::resolve(std::string_view path) {
  if (const int code = record(FileOperation::kResolve, texts({path}))) return os_error(code);
  return wrapped_.resolve(path);
}

Result<FileStatus> FaultyFileOperations::status(std::string_view path) {
  if (const int code = record(FileOperation::kStatus, texts({path}))) return os_error(code);
  return wrapped_.status(path);
}

Result<std::uint32_t> FaultyFileOperations::owner(std::string_view path) {
  if (const int code = record(FileOperation::kOwner, texts({path}))) return os_error(code);
  return wrapped_.owner(path);
}

Result<void> FaultyFileOperations::rename_no_replace(std::string_view from, std::string_view to) {
  if (const int code = record(FileOperation::kRenameNoReplace, texts({from, to}))) {
    return os_error(code);
  }
  return wrapped_.rename_no_replace(from, to);
}

Result<void> FaultyFileOperations::rename_replace(std::string_view from, std::string_view to) {
  if (const int code = record(FileOperation::kRenameReplace, texts({from, to}))) {
    return os_error(code);
  }
  return wrapped_.rename_replace(from, to);
}

Result<void> FaultyFileOperations::hard_link(std::string_view existing, std::string_view link) {
  if (const int code = record(FileOperation::kHardLink, texts({existing, link}))) {
    return os_error(code);
  }
  return wrapped_.hard_link(existing, link);
}

Result<void> FaultyFileOperations::remove(std::string_view path) {
  if (const int code = record(FileOperation::kRemove, texts({path}))) return os_error(code);
  return wrapped_.remove(path);
}

Result<void> FaultyFileOperations::copy_file(std::string_view from, std::string_view to) {
  if (const int code = record(FileOperation::kCopyFile, texts({from, to}))) return os_error(code);
  return wrapped_.copy_file(from, to);
}

Result<bool> FaultyFileOperations::same_content(std::string_view a, std::string_view b) {
  if (const int code = record(FileOperation::kSameContent, texts({a, b}))) return os_error(code);
  return wrapped_.same_content(a, b);
}

Result<FileSecurity> FaultyFileOperations::security(std::string_view path) {
  if (const int code = record(FileOperation::kSecurity, texts({path}))) return os_error(code);
  return wrapped_.security(path);
}

Result<void> FaultyFileOperations::set_owner(std::string_view path, std::uint32_t owner,
                                             std::uint32_t group) {
  if (const int code = record(FileOperation::kSetOwner,
                              {std::string(path), std::to_string(owner), std::to_string(group)})) {
    return os_error(code);
  }
  return wrapped_.set_owner(path, owner, group);
}

Result<void> FaultyFileOperations::set_mode(std::string_view path, std::uint32_t mode) {
  if (const int code = record(FileOperation::kSetMode, {std::string(path), std::to_string(mode)})) {
    return os_error(code);
  }
  return wrapped_.set_mode(path, mode);
}

Result<void> FaultyFileOperations::set_access_acl(std::string_view path,
                                                  const std::vector<std::uint8_t>& acl) {
  if (const int code = record(FileOperation::kSetAccessAcl,
                              {std::string(path), std::string(acl.begin(), acl.end())})) {
    return os_error(code);
  }
  return wrapped_.set_access_acl(path, acl);
}

}  // namespace twinsift::platform::testing
