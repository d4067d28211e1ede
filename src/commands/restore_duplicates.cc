#include "commands/restore_duplicates.h"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <iterator>

#include "commands/backup_name.h"
#include "commands/log_text.h"
#include "commands/quoted_text.h"
#include "plugins/log/logging.h"
#include "scanner/hasher.h"
#include "scanner/range_hasher.h"

namespace twinsift::commands {
namespace {

constexpr logging::LogTarget kLog("app::commands::restore_duplicates");

// The 32-digit hash of a file's whole content, or nothing when it cannot be read.
std::optional<std::string> file_hash_hex(const std::string& path, const scanner::FileHasher& hasher,
                                         platform::FileOperations& files) {
  const Result<platform::FileStatus> status = files.status(path);
  if (!status) return std::nullopt;
  const Result<scanner::ScanPath> scan_path = scanner::path_from_std(path);
  if (!scan_path) return std::nullopt;
  const Result<scanner::FileHash> hash =
      scanner::hash_file_uncached(hasher, scanner::HashRange{*scan_path, 0, status->size});
  if (!hash) return std::nullopt;
  return scanner::hash_to_hex(*hash);
}

std::optional<std::string> security_info_error(const Result<void>& outcome,
                                               const std::string& target) {
  if (outcome) return std::nullopt;
  return fmt::format("Could not set security info for [{}], Error: [{}]", target,
                     outcome.error().message);
}

class GroupRestore {
 public:
  GroupRestore(const DedupeFileGroup& group, RestoreResult& result,
               const scanner::FileHasher& hasher, platform::FileOperations& files)
      : group_(group), result_(result), hasher_(hasher), files_(files) {}

  void run() {
    kLog.info("Restoring group: {}", quoted_text(group_.original));
    if (untouched(group_.original)) {
      kLog.info("Original file is untouched, using it to restore all linked files");
      std::vector<std::string> restored;
      for (const DeleteResult& linked : group_.linked) {
        if (restore(group_.original, linked.path)) {
          restored.push_back(linked.path);
        } else {
          fail(group_.original, linked.path, kFromKeptCopyFailed, last_error_,
               linked.file_extension);
        }
      }
      finish(std::move(restored));
      return;
    }

    kLog.info("Original file is not untouched, trying to find untouched file in linked files");
    const DeleteResult* found = nullptr;
    for (const DeleteResult& linked : group_.linked) {
      if (untouched(linked.path)) {
        found = &linked;
        break;
      }
    }
    if (found == nullptr) {
      kLog.error("Failed to recover group: {}, because there is no untouched file",
                 quoted_text(group_.original));
      fail(group_.original, group_.original, kNoUntouchedFile,
           "Could not determine original/untouched file", group_.extension);
      result_.processed_groups.push_back(group_.hash);
      return;
    }

    kLog.info("Found untouched file: {}", quoted_text(found->path));
    std::vector<std::string> restored;
    for (const DeleteResult& linked : group_.linked) {
      if (linked.path == found->path) continue;
      if (restore(found->path, linked.path)) {
        restored.push_back(linked.path);
      } else {
        fail(found->path, linked.path, kFromLinkedPathFailed, last_error_, linked.file_extension);
      }
    }
    if (!restore(found->path, group_.original)) {
      fail(found->path, found->path, kKeptCopyNotRestored,
           fmt::format("Could not restore original file: {}", last_error_), found->file_extension);
      result_.processed_groups.push_back(group_.hash);
      return;
    }
    restored.push_back(found->path);
    finish(std::move(restored));
  }

 private:
  bool untouched(const std::string& path) const {
    // Exact text: the stored hash is lower-case, so another letter case never matches.
    return file_hash_hex(path, hasher_, files_) == group_.hash;
  }

  // Logs and keeps the message of a failed restore of one path.
  bool restore(const std::string& source, const std::string& target) {
    std::optional<std::string> failure = restore_linked_file(source, target, files_);
    if (!failure) return true;
    kLog.error("Failed to restore file: {} {}", target, *failure);
    last_error_ = std::move(*failure);
    return false;
  }

  void fail(const std::string& original, const std::string& path, std::uint64_t reason,
            std::string message, const std::string& extension) {
    result_.errors.push_back(
        FailedResult{original, path, reason, std::move(message), extension, group_.hash});
  }

  void finish(std::vector<std::string> restored) {
    result_.restored_groups.push_back(RestoredGroup{
        group_.extension, group_.original, std::move(restored), group_.file_size, group_.hash});
    result_.processed_groups.push_back(group_.hash);
  }

  const DedupeFileGroup& group_;
  RestoreResult& result_;
  const scanner::FileHasher& hasher_;
  platform::FileOperations& files_;
  std::string last_error_;
};

}  // namespace

std::optional<std::string> restore_linked_file(const std::string& source, const std::string& target,
                                               platform::FileOperations& files) {
  if (!files.status(source)) {
    return fmt::format("Original File: [{}] does not exist anymore", source);
  }
  const Result<platform::FileStatus> source_status = files.status(source);
  if (!source_status) return fmt::format("File: [{}] does not have valid metadata", target);
  if (platform::is_read_only(*source_status)) {
    return fmt::format("File: [{}] is readonly", source);
  }

  const std::string backup = backup_name(target);
  const Result<platform::FileStatus> target_status = files.status(target);
  if (target_status) {
    // A file of its own at the target holds data someone put there after the run: keep it.
    if (target_status->device != source_status->device ||
        target_status->inode != source_status->inode) {
      return std::nullopt;
    }
    if (!files.rename_no_replace(target, backup)) {
      return fmt::format("File: [{}] could not be renamed", target);
    }
  }
  const bool backed_up = target_status.ok();

  if (Result<void> copied = files.copy_file(source, target); !copied) {
    if (!backed_up) {
      return fmt::format("File: [{}] could not be restored: {}", target, copied.error().message);
    }
    if (files.rename_replace(backup, target)) {
      return fmt::format("File: [{}] could not be restored. Backup file was recovered", target);
    }
    return fmt::format("File: [{}] could not be restored and could not be recovered", target);
  }

  const Result<platform::FileSecurity> security = files.security(source);
  if (!security) {
    return fmt::format("Could not get security info for [{}], Error: [{}]", source,
                       security.error().message);
  }
  // Owner first: changing it may clear mode bits, which are set next; the access list last, as
  // it carries the group class bits itself.
  if (auto failure =
          security_info_error(files.set_owner(target, security->owner, security->group), target)) {
    return failure;
  }
  if (auto failure = security_info_error(files.set_mode(target, security->mode), target)) {
    return failure;
  }
  // Always, also when the source has no list beyond its mode bits: the new file may have
  // inherited entries from its folder that the source does not grant.
  if (auto failure =
          security_info_error(files.set_access_acl(target, security->access_acl), target)) {
    return failure;
  }

  if (backed_up && !files.remove(backup)) {
    return fmt::format("Temp File: [{}] could not be deleted", backup);
  }
  return std::nullopt;
}

RestoreResult restore_duplicates(const std::vector<DedupeFileGroup>& groups,
                                 platform::FileOperations& files) {
  if (kLog.logger().should_log(spdlog::level::debug)) {
    kLog.debug("restore_duplicates {}", log_line(groups));
  }
  const scanner::FileHasher hasher;  // no cache, 64 KiB reads
  // Groups share no file, so they are restored side by side (each copy waits for its data to
  // reach the disk, which overlaps well); each group's outcome is kept apart and the answer
  // lists them in input order, as if one had followed the other.
  std::vector<RestoreResult> outcomes(groups.size());
  tbb::parallel_for(std::size_t{0}, groups.size(), [&](std::size_t g) {
    GroupRestore(groups[g], outcomes[g], hasher, files).run();
  });
  RestoreResult result;
  for (RestoreResult& outcome : outcomes) {
    std::move(outcome.errors.begin(), outcome.errors.end(), std::back_inserter(result.errors));
    std::move(outcome.restored_groups.begin(), outcome.restored_groups.end(),
              std::back_inserter(result.restored_groups));
    std::move(outcome.processed_groups.begin(), outcome.processed_groups.end(),
              std::back_inserter(result.processed_groups));
  }
  if (kLog.logger().should_log(spdlog::level::debug)) {
    kLog.debug("restore_duplicates result: {}", log_text(result));
  }
  return result;
}

}  // namespace twinsift::commands
