// FileOperations that pass every call on and note which folders the calls changed: where a name
// was made, moved or removed (or a change was tried: a failed one may have happened in part). A
// group's work goes through one, so that the changes of many groups can be made durable together
// (each folder synced once) and a group whose changes a drive did not confirm can be told apart.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "platform/file_operations.h"

namespace twinsift::commands {

class ChangeTracker final : public platform::FileOperations {
 public:
  explicit ChangeTracker(platform::FileOperations& files) : files_(files) {}

  // The folders of every name a change made, moved or removed, succeeded or not.
  std::set<std::string> folders() const;
  // Whether a change found its path or folder gone (a drive unmounted under the work, a folder
  // moved away): a roll-back that failed so may have left a file under its backup name.
  bool path_lost() const;

  Result<std::string> resolve(std::string_view path) override { return files_.resolve(path); }
  Result<platform::FileStatus> status(std::string_view path) override {
    return files_.status(path);
  }
  Result<platform::FileStatus> entry_status(std::string_view path) override {
    return files_.entry_status(path);
  }
  Result<platform::FileMount> mount_of(std::string_view path) override {
    return files_.mount_of(path);
  }
  Result<std::unique_ptr<platform::HeldFile>> hold(std::string_view path) override {
    return files_.hold(path);
  }
  Result<std::unique_ptr<platform::LeasedFile>> lease(std::string_view path) override {
    return files_.lease(path);
  }
  Result<std::uint32_t> owner(std::string_view path) override { return files_.owner(path); }
  Result<void> rename_no_replace(std::string_view from, std::string_view to) override;
  Result<void> hard_link(std::string_view existing, std::string_view link) override;
  Result<void> remove(std::string_view path) override;
  Result<void> copy_file(std::string_view from, std::string_view to,
                         std::optional<std::int64_t> modified_ns) override;
  Result<bool> same_content(std::string_view a, std::string_view b) override {
    return files_.same_content(a, b);
  }
  Result<platform::FileSecurity> security(std::string_view path) override {
    return files_.security(path);
  }
  Result<std::vector<std::uint8_t>> access_acl(std::string_view path) override {
    return files_.access_acl(path);
  }
  Result<platform::FileFlags> flags(std::string_view path) override { return files_.flags(path); }
  Result<platform::UserAttributes> user_attributes(std::string_view path) override {
    return files_.user_attributes(path);
  }
  Result<void> set_modified_time(std::string_view path, std::int64_t modified_ns) override;
  Result<void> sync_folder(std::string_view folder) override;
  Result<std::string> volume_id(std::string_view path) override { return files_.volume_id(path); }

 private:
  // Notes the folders of `paths` and whether the change lost its path; answers `answer`.
  Result<void> noted(Result<void> answer, std::initializer_list<std::string_view> paths);

  platform::FileOperations& files_;
  mutable std::mutex mutex_;
  std::set<std::string> folders_;
  bool path_lost_ = false;
};

}  // namespace twinsift::commands
