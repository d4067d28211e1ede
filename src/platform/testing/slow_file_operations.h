// For end-to-end tests: FileOperations that pass every call on to another implementation and
// wait a fixed time before each hard link and each copy, so that a test can kill the program or
// close its window while a deletion or a restore is at work. Only the automation build uses it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "platform/file_operations.h"

namespace twinsift::platform::testing {

// The environment variable that asks for the delay, in milliseconds.
inline constexpr const char* kFileDelayVariable = "TWINSIFT_TEST_FILE_DELAY_MS";

class SlowFileOperations final : public FileOperations {
 public:
  SlowFileOperations(FileOperations& inner, std::chrono::milliseconds delay)
      : inner_(inner), delay_(delay) {}

  Result<std::string> resolve(std::string_view path) override { return inner_.resolve(path); }
  Result<FileStatus> status(std::string_view path) override { return inner_.status(path); }
  Result<FileStatus> entry_status(std::string_view path) override {
    return inner_.entry_status(path);
  }
  Result<FileMount> mount_of(std::string_view path) override { return inner_.mount_of(path); }
  Result<std::unique_ptr<HeldFile>> hold(std::string_view path) override {
    return inner_.hold(path);
  }
  Result<std::unique_ptr<LeasedFile>> lease(std::string_view path) override {
    return inner_.lease(path);
  }
  Result<std::uint32_t> owner(std::string_view path) override { return inner_.owner(path); }
  Result<void> rename_no_replace(std::string_view from, std::string_view to) override {
    return inner_.rename_no_replace(from, to);
  }
  Result<void> hard_link(std::string_view existing, std::string_view link) override;
  Result<void> remove(std::string_view path) override { return inner_.remove(path); }
  Result<void> copy_file(std::string_view from, std::string_view to,
                         std::optional<std::int64_t> modified_ns) override;
  Result<bool> same_content(std::string_view a, std::string_view b) override {
    return inner_.same_content(a, b);
  }
  Result<FileSecurity> security(std::string_view path) override { return inner_.security(path); }
  Result<std::vector<std::uint8_t>> access_acl(std::string_view path) override {
    return inner_.access_acl(path);
  }
  Result<FileFlags> flags(std::string_view path) override { return inner_.flags(path); }
  Result<UserAttributes> user_attributes(std::string_view path) override {
    return inner_.user_attributes(path);
  }
  Result<void> set_modified_time(std::string_view path, std::int64_t modified_ns) override {
    return inner_.set_modified_time(path, modified_ns);
  }
  Result<void> sync_folder(std::string_view folder) override { return inner_.sync_folder(folder); }
  Result<std::string> volume_id(std::string_view path) override { return inner_.volume_id(path); }

 private:
  FileOperations& inner_;
  std::chrono::milliseconds delay_;
};

// The delay the environment asks for (kFileDelayVariable, a whole number of milliseconds);
// nothing when it is unset, not a number, or 0.
std::optional<std::chrono::milliseconds> requested_file_delay();

}  // namespace twinsift::platform::testing
