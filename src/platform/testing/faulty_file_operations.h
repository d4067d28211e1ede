// For tests: FileOperations that pass every call on to another implementation, except the calls
// chosen to fail. A call is chosen by its operation and its path (the first path it is given),
// and, where one operation meets one path several times, by its 1-based number among those calls
// only. The failing call does not reach the wrapped implementation and answers the system error
// of the chosen code ("<text> (os error N)"). A hook chosen the same way runs right after the
// call (whether it failed or not), so a test can change files between two operations, as another
// program might. Every call, failed or not, is recorded in order with its arguments, so a test
// can assert what was attempted. Safe to use from several threads at once; hooks run outside the
// lock.
#pragma once

#include <cerrno>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_operations.h"

namespace twinsift::platform::testing {

enum class FileOperation : std::uint8_t {
  kResolve,
  kStatus,
  kEntryStatus,
  kMountOf,
  kHold,
  kHeldStatus,  // status() of a file got from hold(); its argument is the path it was held by
  kLease,
  kLeasedStatus,  // status() of a file got from lease(); its argument is the path it was leased by
  kLeaseBroken,   // broken() of a file got from lease(); the same argument
  kOwner,
  kRenameNoReplace,
  kHardLink,
  kRemove,
  kCopyFile,
  kSameContent,
  kSecurity,
  kAccessAcl,
  kFlags,
  kUserAttributes,
  kSetModifiedTime,
  kSyncFolder,
  kVolumeId,
};

// The interface's name of the operation, e.g. "rename_no_replace".
std::string_view operation_name(FileOperation operation);

// One attempted call. Arguments in the interface's order: paths as given; a modification time
// in decimal (empty where a copy is given none).
struct FileOperationCall {
  FileOperation operation;
  std::vector<std::string> arguments;

  friend bool operator==(const FileOperationCall&, const FileOperationCall&) = default;
};

std::ostream& operator<<(std::ostream& out, const FileOperationCall& call);

// Which call: the `nth` call of `operation` whose first path argument is `path` (for a held or
// leased file's calls, the path it was held or leased by).
struct CallSite {
  FileOperation operation;
  std::string path;
  int nth = 1;

  friend auto operator<=>(const CallSite&, const CallSite&) = default;
};

class FaultyFileOperations final : public FileOperations {
 public:
  explicit FaultyFileOperations(FileOperations& wrapped) : wrapped_(wrapped) {}

  // Makes the chosen call fail with `error_code`. May be given for several calls; the last
  // choice for one call wins.
  void fail(const CallSite& call, int error_code = EIO);
  // Runs `hook` right after the chosen call has answered.
  void after(const CallSite& call, std::function<void()> hook);
  // From now on lease() answers a stand-in that takes no lease: nobody who opens the file waits
  // for it, and it never answers broken, as when a writer got past a lease whose break time ran
  // out. For tests of what the checks beyond the lease catch, without waiting that long.
  void stand_in_for_leases();

  std::vector<FileOperationCall> calls() const;
  // How many calls of `operation` there were, on any path.
  int call_count(FileOperation operation) const;

  Result<std::string> resolve(std::string_view path) override;
  Result<FileStatus> status(std::string_view path) override;
  Result<FileStatus> entry_status(std::string_view path) override;
  Result<FileMount> mount_of(std::string_view path) override;
  Result<std::unique_ptr<HeldFile>> hold(std::string_view path) override;
  Result<std::unique_ptr<LeasedFile>> lease(std::string_view path) override;
  Result<std::uint32_t> owner(std::string_view path) override;
  Result<void> rename_no_replace(std::string_view from, std::string_view to) override;
  Result<void> hard_link(std::string_view existing, std::string_view link) override;
  Result<void> remove(std::string_view path) override;
  Result<void> copy_file(std::string_view from, std::string_view to,
                         std::optional<std::int64_t> modified_ns) override;
  Result<bool> same_content(std::string_view a, std::string_view b) override;
  Result<FileSecurity> security(std::string_view path) override;
  Result<std::vector<std::uint8_t>> access_acl(std::string_view path) override;
  Result<FileFlags> flags(std::string_view path) override;
  Result<UserAttributes> user_attributes(std::string_view path) override;
  Result<void> set_modified_time(std::string_view path, std::int64_t modified_ns) override;
  Result<void> sync_folder(std::string_view folder) override;
  Result<std::string> volume_id(std::string_view path) override;

 private:
  class FaultyHeldFile;
  class FaultyLeasedFile;
  struct Call {
    int error_code = 0;           // 0: pass the call on
    std::function<void()> after;  // empty: no hook
  };

  // Records the call; what to do with it.
  Call record(FileOperation operation, std::vector<std::string> arguments);
  // Answers the call the way `call` says, running its hook afterwards.
  template <class T, class Forward>
  Result<T> perform(const Call& call, Forward&& forward);

  FileOperations& wrapped_;
  mutable std::mutex mutex_;
  std::map<CallSite, int> failures_;
  std::map<CallSite, std::function<void()>> hooks_;
  std::map<std::pair<FileOperation, std::string>, int> counts_;
  std::vector<FileOperationCall> calls_;
  bool stand_in_leases_ = false;
};

}  // namespace twinsift::platform::testing
