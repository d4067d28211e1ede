/*
 * Wraps another file operations object so tests can record every call, make a chosen call fail and
 * run code right after it. Each call goes through record(), which logs it, numbers it per
 * operation and first argument, and looks up a failure or hook for that exact site. perform() then
 * either answers the failure's system error without calling the wrapped object or forwards the
 * call, and runs the hook either way. Held and leased files it hands out are wrapped too, so their
 * later calls take the same path; all recording state is shared under mutex_.
 */
#include "platform/testing/faulty_file_operations.h"

#include "platform/os_error.h"

namespace twinsift::platform::testing {
namespace {

// Copies the views into owned strings, since the recorded calls outlive the arguments.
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
    case FileOperation::kEntryStatus:
      return "entry_status";
    case FileOperation::kMountOf:
      return "mount_of";
    case FileOperation::kHold:
      return "hold";
    case FileOperation::kHeldStatus:
      return "held_status";
    case FileOperation::kLease:
      return "lease";
    case FileOperation::kLeasedStatus:
      return "leased_status";
    case FileOperation::kLeaseBroken:
      return "lease_broken";
    case FileOperation::kOwner:
      return "owner";
    case FileOperation::kRenameNoReplace:
      return "rename_no_replace";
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
    case FileOperation::kAccessAcl:
      return "access_acl";
    case FileOperation::kFlags:
      return "flags";
    case FileOperation::kUserAttributes:
      return "user_attributes";
    case FileOperation::kSetModifiedTime:
      return "set_modified_time";
    case FileOperation::kSyncFolder:
      return "sync_folder";
    case FileOperation::kVolumeId:
      return "volume_id";
  }
  // Reached only for a value outside the enumeration.
  return "unknown";
}

// Prints a call as its name and quoted arguments, e.g. hard_link("a", "b").
std::ostream& operator<<(std::ostream& out, const FileOperationCall& call) {
  out << operation_name(call.operation) << "(";
  for (std::size_t i = 0; i < call.arguments.size(); ++i) {
    out << (i == 0 ? "" : ", ") << '"' << call.arguments[i] << '"';
  }
  return out << ")";
}

// Takes effect for the one call with that operation, first argument and count; a later fail() for
// the same site replaces the earlier code.
void FaultyFileOperations::fail(const CallSite& call, int error_code) {
  const std::lock_guard lock(mutex_);
  failures_[call] = error_code;
}

// The hook runs after that single call, whether it failed or not; each site keeps one hook.
void FaultyFileOperations::after(const CallSite& call, std::function<void()> hook) {
  const std::lock_guard lock(mutex_);
  hooks_[call] = std::move(hook);
}

// From now on lease() holds the file through hold() and answers a lease that never reports broken,
// instead of asking the wrapped object for a real one.
void FaultyFileOperations::stand_in_for_leases() {
  const std::lock_guard lock(mutex_);
  stand_in_leases_ = true;
}

std::vector<FileOperationCall> FaultyFileOperations::calls() const {
  const std::lock_guard lock(mutex_);
  return calls_;
}

// Sums over every first argument: status("a") twice and status("b") once give 3.
int FaultyFileOperations::call_count(FileOperation operation) const {
  const std::lock_guard lock(mutex_);
  int count = 0;
  for (const auto& [site, calls] : counts_) {
    if (site.first == operation) count += calls;
  }
  return count;
}

FaultyFileOperations::Call FaultyFileOperations::record(FileOperation operation,
                                                        std::vector<std::string> arguments) {
  const std::lock_guard lock(mutex_);
  // Counts start at 1 per operation and first argument, so the second status("a") gets the site
  // {kStatus, "a", 2}. Every caller passes at least one argument, so front() exists.
  const CallSite site{operation, arguments.front(), ++counts_[{operation, arguments.front()}]};
  calls_.push_back(FileOperationCall{operation, std::move(arguments)});
  // The failure and the hook are copied out and used after the lock is released, so a hook may
  // call back into this object.
  Call call;
  if (const auto failure = failures_.find(site); failure != failures_.end()) {
    call.error_code = failure->second;
  }
  if (const auto hook = hooks_.find(site); hook != hooks_.end()) call.after = hook->second;
  return call;
}

template <class T, class Forward>
Result<T> FaultyFileOperations::perform(const Call& call, Forward&& forward) {
  // With a failure set, the wrapped operation is never called and the answer carries the system's
  // error number, and so its kind.
  Result<T> answer = call.error_code != 0 ? Result<T>(os_error(call.error_code)) : forward();
  // The hook runs before the caller sees the answer, so it can change the files between this step
  // and the next.
  if (call.after) call.after();
  return answer;
}

// A held file whose status() is recorded, and can fail, like any other operation.
class FaultyFileOperations::FaultyHeldFile final : public HeldFile {
 public:
  // Keeps a reference to its owner, so the FaultyFileOperations must outlive every file it hands
  // out.
  FaultyHeldFile(FaultyFileOperations& owner, std::string path, std::unique_ptr<HeldFile> held)
      : owner_(owner), path_(std::move(path)), held_(std::move(held)) {}
  // Recorded under the path given to hold(), so kHeldStatus calls are counted apart from kStatus
  // ones.
  Result<FileStatus> status() override {
    return owner_.perform<FileStatus>(owner_.record(FileOperation::kHeldStatus, {path_}),
                                      [&] { return held_->status(); });
  }

 private:
  FaultyFileOperations& owner_;
  std::string path_;
  std::unique_ptr<HeldFile> held_;
};

namespace {

// Holds the file like a lease would, without one.
class StandInLease final : public LeasedFile {
 public:
  // Owns the held file for as long as this lease lives.
  explicit StandInLease(std::unique_ptr<HeldFile> held) : held_(std::move(held)) {}
  Result<FileStatus> status() override { return held_->status(); }
  // Always answers not broken, since no real lease exists to be broken.
  Result<bool> broken() override { return false; }

 private:
  std::unique_ptr<HeldFile> held_;
};

}  // namespace

// A leased file whose calls are recorded, and can fail, like any other operation.
class FaultyFileOperations::FaultyLeasedFile final : public LeasedFile {
 public:
  FaultyLeasedFile(FaultyFileOperations& owner, std::string path,
                   std::unique_ptr<LeasedFile> leased)
      : owner_(owner), path_(std::move(path)), leased_(std::move(leased)) {}
  // Counted by the path given to lease(); status and broken calls are counted separately.
  Result<FileStatus> status() override {
    return owner_.perform<FileStatus>(owner_.record(FileOperation::kLeasedStatus, {path_}),
                                      [&] { return leased_->status(); });
  }
  Result<bool> broken() override {
    return owner_.perform<bool>(owner_.record(FileOperation::kLeaseBroken, {path_}),
                                [&] { return leased_->broken(); });
  }

 private:
  FaultyFileOperations& owner_;
  std::string path_;
  std::unique_ptr<LeasedFile> leased_;
};

// Each forwarding method below records its operation with its arguments in order and lets perform
// choose between the set failure and the wrapped call.
Result<std::string> FaultyFileOperations::resolve(std::string_view path) {
  return perform<std::string>(record(FileOperation::kResolve, texts({path})),
                              [&] { return wrapped_.resolve(path); });
}

Result<FileStatus> FaultyFileOperations::status(std::string_view path) {
  return perform<FileStatus>(record(FileOperation::kStatus, texts({path})),
                             [&] { return wrapped_.status(path); });
}

Result<FileStatus> FaultyFileOperations::entry_status(std::string_view path) {
  return perform<FileStatus>(record(FileOperation::kEntryStatus, texts({path})),
                             [&] { return wrapped_.entry_status(path); });
}

Result<FileMount> FaultyFileOperations::mount_of(std::string_view path) {
  return perform<FileMount>(record(FileOperation::kMountOf, texts({path})),
                            [&] { return wrapped_.mount_of(path); });
}

Result<std::unique_ptr<HeldFile>> FaultyFileOperations::hold(std::string_view path) {
  return perform<std::unique_ptr<HeldFile>>(
      record(FileOperation::kHold, texts({path})), [&]() -> Result<std::unique_ptr<HeldFile>> {
        Result<std::unique_ptr<HeldFile>> held = wrapped_.hold(path);
        if (!held) return held.error();
        return std::unique_ptr<HeldFile>(
            std::make_unique<FaultyHeldFile>(*this, std::string(path), std::move(*held)));
      });
}

Result<std::unique_ptr<LeasedFile>> FaultyFileOperations::lease(std::string_view path) {
  return perform<std::unique_ptr<LeasedFile>>(
      record(FileOperation::kLease, texts({path})), [&]() -> Result<std::unique_ptr<LeasedFile>> {
        // The flag is read under the lock, which is released before the wrapped calls so they do
        // not run while holding it.
        bool stand_in = false;
        {
          const std::lock_guard lock(mutex_);
          stand_in = stand_in_leases_;
        }
        // Starts as an error because a Result has no empty state; both branches replace it.
        Result<std::unique_ptr<LeasedFile>> leased = plain_error("not leased");
        if (stand_in) {
          // Calls the wrapped hold() directly, so this adds no kHold record.
          Result<std::unique_ptr<HeldFile>> held = wrapped_.hold(path);
          if (!held) return held.error();
          leased = std::unique_ptr<LeasedFile>(std::make_unique<StandInLease>(std::move(*held)));
        } else {
          leased = wrapped_.lease(path);
        }
        if (!leased) return leased.error();
        // Either kind of lease is wrapped, so status and broken are recorded in both modes.
        return std::unique_ptr<LeasedFile>(
            std::make_unique<FaultyLeasedFile>(*this, std::string(path), std::move(*leased)));
      });
}

Result<std::uint32_t> FaultyFileOperations::owner(std::string_view path) {
  return perform<std::uint32_t>(record(FileOperation::kOwner, texts({path})),
                                [&] { return wrapped_.owner(path); });
}

Result<void> FaultyFileOperations::rename_no_replace(std::string_view from, std::string_view to) {
  return perform<void>(record(FileOperation::kRenameNoReplace, texts({from, to})),
                       [&] { return wrapped_.rename_no_replace(from, to); });
}

Result<void> FaultyFileOperations::hard_link(std::string_view existing, std::string_view link) {
  return perform<void>(record(FileOperation::kHardLink, texts({existing, link})),
                       [&] { return wrapped_.hard_link(existing, link); });
}

Result<void> FaultyFileOperations::remove(std::string_view path) {
  return perform<void>(record(FileOperation::kRemove, texts({path})),
                       [&] { return wrapped_.remove(path); });
}

Result<void> FaultyFileOperations::copy_file(std::string_view from, std::string_view to,
                                             std::optional<std::int64_t> modified_ns) {
  // An absent modified time is recorded as an empty third argument, keeping three arguments in
  // every copy_file record.
  return perform<void>(record(FileOperation::kCopyFile,
                              {std::string(from), std::string(to),
                               modified_ns ? std::to_string(*modified_ns) : std::string()}),
                       [&] { return wrapped_.copy_file(from, to, modified_ns); });
}

Result<bool> FaultyFileOperations::same_content(std::string_view a, std::string_view b) {
  return perform<bool>(record(FileOperation::kSameContent, texts({a, b})),
                       [&] { return wrapped_.same_content(a, b); });
}

Result<FileSecurity> FaultyFileOperations::security(std::string_view path) {
  return perform<FileSecurity>(record(FileOperation::kSecurity, texts({path})),
                               [&] { return wrapped_.security(path); });
}

Result<std::vector<std::uint8_t>> FaultyFileOperations::access_acl(std::string_view path) {
  return perform<std::vector<std::uint8_t>>(record(FileOperation::kAccessAcl, texts({path})),
                                            [&] { return wrapped_.access_acl(path); });
}

Result<FileFlags> FaultyFileOperations::flags(std::string_view path) {
  return perform<FileFlags>(record(FileOperation::kFlags, texts({path})),
                            [&] { return wrapped_.flags(path); });
}

Result<UserAttributes> FaultyFileOperations::user_attributes(std::string_view path) {
  return perform<UserAttributes>(record(FileOperation::kUserAttributes, texts({path})),
                                 [&] { return wrapped_.user_attributes(path); });
}

Result<void> FaultyFileOperations::set_modified_time(std::string_view path,
                                                     std::int64_t modified_ns) {
  // The time is recorded as decimal text, e.g. 1500 as "1500".
  return perform<void>(
      record(FileOperation::kSetModifiedTime, {std::string(path), std::to_string(modified_ns)}),
      [&] { return wrapped_.set_modified_time(path, modified_ns); });
}

Result<void> FaultyFileOperations::sync_folder(std::string_view folder) {
  return perform<void>(record(FileOperation::kSyncFolder, texts({folder})),
                       [&] { return wrapped_.sync_folder(folder); });
}

Result<std::string> FaultyFileOperations::volume_id(std::string_view path) {
  return perform<std::string>(record(FileOperation::kVolumeId, texts({path})),
                              [&] { return wrapped_.volume_id(path); });
}

}  // namespace twinsift::platform::testing
