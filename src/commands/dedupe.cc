#include "commands/dedupe.h"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <chrono>

#include "commands/backup_name.h"
#include "commands/log_text.h"
#include "platform/clock.h"
#include "plugins/log/logging.h"

namespace twinsift::commands {
namespace {

constexpr logging::LogTarget kLog("app::commands::dedupe");

class GroupRun {
 public:
  GroupRun(const DuplicateGroup& group, DedupeFileGroup& entry, platform::FileOperations& files)
      : group_(group), entry_(entry), files_(files) {}

  // Answers the bytes freed.
  std::uint64_t run() {
    Result<std::string> kept = files_.resolve(group_.path);
    if (!kept) {
      fail(group_.path, kKeptCopyUnresolved,
           fmt::format("Could not canonicalize path: {}", kept.error().message));
      return 0;
    }
    if (!files_.status(*kept)) {
      fail(group_.path, kKeptCopyMissing, fmt::format("File: [{}] does not exist", group_.path));
      return 0;
    }
    const Result<platform::FileStatus> kept_status = files_.status(*kept);
    if (!kept_status) {
      fail(group_.path, kKeptCopyMetadata, kept_status.error().message);
      return 0;
    }
    kept_ = *kept;
    kept_status_ = *kept_status;
    for (const std::string& copy : group_.files) replace(copy);
    return entry_.space_saved;
  }

 private:
  void fail(const std::string& path, std::uint64_t reason, std::string message) {
    entry_.errors.push_back(
        FailedResult{group_.path, path, reason, std::move(message), group_.extension, group_.hash});
  }

  void replace(const std::string& copy) {
    const Result<std::string> resolved = files_.resolve(copy);
    if (!resolved) {
      fail(copy, kCopyUnresolved,
           fmt::format("Could not canonicalize path: {}", resolved.error().message));
      return;
    }
    const std::string& path = *resolved;
    const Result<platform::FileStatus> status = files_.status(path);
    if (!files_.status(path)) {
      fail(copy, kCopyMissing, fmt::format("File: [{}] does not exist", copy));
      return;
    }

    // Both owners are looked up before either answer counts.
    const Result<std::uint32_t> kept_owner = files_.owner(kept_);
    const Result<std::uint32_t> copy_owner = files_.owner(path);
    if (!kept_owner) return fail(copy, kKeptCopyOwnerUnknown, kept_owner.error().message);
    if (!copy_owner) return fail(copy, kCopyOwnerUnknown, copy_owner.error().message);
    if (*kept_owner != *copy_owner) {
      return fail(copy, kOwnersDiffer,
                  fmt::format("File: [{}] is owned by a different user than the original [{}]",
                              copy, group_.path));
    }
    if (!status) return fail(copy, kCopyMetadata, status.error().message);
    if (platform::is_read_only(*status)) {
      return fail(copy, kCopyReadOnly, fmt::format("File: [{}] is readonly", copy));
    }
    if (status->size != kept_status_.size) {
      return fail(copy, kSizesDiffer,
                  fmt::format("File: [{}] has different size than original file", copy));
    }
    // Already the kept copy's own data: a new link would free nothing.
    if (status->device == kept_status_.device && status->inode == kept_status_.inode) return;

    // The scan may be old: a file edited since then must keep its new bytes.
    const Result<bool> same = files_.same_content(kept_, path);
    if (!same) {
      return fail(copy, kContentsNotCompared,
                  fmt::format("Could not compare file: {}", same.error().message));
    }
    if (!*same) {
      return fail(copy, kContentsDiffer,
                  fmt::format("File: [{}] has different content than original file", copy));
    }

    const std::string backup = backup_name(path);
    if (Result<void> moved = files_.rename_no_replace(path, backup); !moved) {
      return fail(copy, kBackupRefused,
                  fmt::format("Could not rename file: {}", moved.error().message));
    }
    if (Result<void> linked = files_.hard_link(kept_, path); !linked) {
      fail(copy, kLinkFailed, linked.error().message);
      if (Result<void> back = files_.rename_no_replace(backup, path); !back) {
        fail(copy, kRecoveryFailed,
             fmt::format("Could not recover file: {}", back.error().message));
      }
      return;
    }
    if (Result<void> removed = files_.remove(backup); !removed) {
      return fail(copy, kBackupNotDeleted, removed.error().message);
    }

    entry_.space_saved += kept_status_.size;
    entry_.linked.push_back(DeleteResult{group_.path, copy,
                                         platform::to_local_time(std::chrono::system_clock::now()),
                                         group_.extension, kept_status_.size});
  }

  const DuplicateGroup& group_;
  DedupeFileGroup& entry_;
  platform::FileOperations& files_;
  std::string kept_;
  platform::FileStatus kept_status_;
};

}  // namespace

DedupeResult dedupe(const std::vector<DuplicateGroup>& groups, platform::FileOperations& files) {
  if (kLog.logger().should_log(spdlog::level::debug)) kLog.debug("dedupe {}", log_text(groups));
  DedupeResult result;
  // Every entry exists before anything can go wrong, so every group is answered.
  result.groups.resize(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    result.groups[g].extension = groups[g].extension;
    result.groups[g].original = groups[g].path;
    result.groups[g].hash = groups[g].hash;
  }
  // Groups share no file, so they are worked on side by side; inside a group the copies go one
  // after another. Most of the time goes to the file system (deleting a backup frees its
  // blocks), which serves several callers at once much faster than one after another.
  tbb::parallel_for(std::size_t{0}, groups.size(),
                    [&](std::size_t g) { GroupRun(groups[g], result.groups[g], files).run(); });
  for (const DedupeFileGroup& entry : result.groups) result.space_saved += entry.space_saved;
  if (kLog.logger().should_log(spdlog::level::debug)) {
    kLog.debug("dedupe result: {}", log_text(result));
  }
  return result;
}

}  // namespace twinsift::commands
