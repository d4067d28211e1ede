#include "commands/restore_duplicates.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "base/logging.h"
#include "base/quoted_text.h"
#include "base/visible_text.h"
#include "commands/log_text.h"
#include "commands/modified_time.h"
#include "commands/usable_path.h"
#include "scanner/hashing/hasher.h"
#include "scanner/hashing/range_hasher.h"

namespace twinsift::commands {
namespace {

constexpr base::LogTarget kLog("app::commands::restore_duplicates");

// The 32-digit hash of a file's whole content.
Result<std::string> file_hash_hex(const std::string& path, const scanner::FileHasher& hasher,
                                  platform::FileOperations& files) {
  const Result<platform::FileStatus> status = files.status(path);
  if (!status) return status.error();
  const Result<scanner::ScanPath> scan_path = scanner::path_from_std(path);
  if (!scan_path) return scan_path.error();
  const Result<scanner::FileHash> hash =
      scanner::hash_file_uncached(hasher, scanner::HashRange{*scan_path, 0, status->len});
  if (!hash) return hash.error();
  return scanner::hash_to_hex(*hash);
}

Result<void> set_modified_time(const std::string& target, std::int64_t modified_ns,
                               platform::FileOperations& files) {
  if (Result<void> set = files.set_modified_time(target, modified_ns); !set) {
    return Error{set.error().code,
                 fmt::format("Could not set the modification time of [{}], Error: [{}]", target,
                             set.error().message)};
  }
  return {};
}

// The path's own modification time of before the deletion, when the run recorded it.
std::optional<std::int64_t> recorded_modified_ns(const DeleteResult& linked) {
  if (!linked.modified) return std::nullopt;
  return modified_ns_of(*linked.modified);
}

// What the reason-2 record says when no file holds the group's content any more: the first
// sentence is the one the page has always shown, the rest what was done instead.
constexpr std::string_view kNoUntouchedFile = "Could not determine original/untouched file";
constexpr std::string_view kSeparatedInstead =
    ". Each path now has its own copy of the current content; the old content cannot be brought "
    "back";
// When not one path could be read (a drive that is not mounted), nothing says the content changed.
constexpr std::string_view kNoneReadable =
    ". None of its paths can be read now (is its drive mounted?); nothing was changed, and the "
    "group can be restored once they can be read";
constexpr std::string_view kNotAllSeparated =
    ". The old content cannot be brought back; the paths reported with their own failure could "
    "not be given their own copy of the current content and stay linked";

// Why a path of a group is not touched at all, found before anything is written.
struct Refusal {
  RestoreReason reason;
  std::string message;
};

struct GroupRefusals {
  std::optional<Refusal> original;
  std::vector<std::optional<Refusal>> linked;  // as the group's linked paths
};

// A path in a system folder, one reached through a symbolic link, an immutable or append-only
// one, or one to be made anew that no recorded deletion linked; `found` is what is at the path now.
std::optional<Refusal> refusal_of(const std::string& path,
                                  const Result<platform::FileStatus>& found,
                                  const RecordedPaths& recorded, platform::FileOperations& files,
                                  const SystemFolders& system_folders,
                                  const WaitingFiles& waiting) {
  if (Result<void> allowed = system_folders.check(path, files); !allowed) {
    return Refusal{RestoreReason::kInSystemFolder, allowed.error().message};
  }
  if (waiting.hold(path, found)) {
    return Refusal{RestoreReason::kWaitingBackup,
                   fmt::format("File: [{}] waits under its backup name from a deletion or restore "
                               "that was cut short; it was left as it is",
                               path)};
  }
  if (!found && found.error().kind() == ErrorKind::kThroughSymbolicLink) {
    return Refusal{
        RestoreReason::kThroughSymbolicLink,
        fmt::format("File: [{}] is reached through a symbolic link now; it was left as it is",
                    path)};
  }
  if (!found && found.error().kind() == ErrorKind::kNotFound && !recorded.contains(path)) {
    return Refusal{RestoreReason::kNotRecorded,
                   fmt::format("File: [{}] does not exist and is not a path any recorded deletion "
                               "linked; nothing was written",
                               path)};
  }
  if (found) {
    if (const Result<platform::FileFlags> flags = files.flags(path);
        flags && (flags->immutable || flags->append_only)) {
      return Refusal{RestoreReason::kProtected,
                     fmt::format("File: [{}] is {}, so it cannot be restored; it was left as it is",
                                 path, flags->immutable ? "immutable" : "append-only")};
    }
  }
  return std::nullopt;
}

// The group without its refused linked paths.
DedupeFileGroup allowed_part(const DedupeFileGroup& group, const GroupRefusals& refusals) {
  DedupeFileGroup allowed = group;
  allowed.linked.clear();
  for (std::size_t l = 0; l < group.linked.size(); ++l) {
    if (!refusals.linked[l]) allowed.linked.push_back(group.linked[l]);
  }
  return allowed;
}

// One group from start to end. Its hash is reported as processed only when every path that had
// to get its own copy has one now, so that a group that failed (no room, a drive away, a path in
// the way) stays in the history and can be tried again; its failures are reported either way.
class GroupRestore {
 public:
  // `refusals`: of the paths of `group`, which is restored without its refused paths.
  GroupRestore(const DedupeFileGroup& group, const GroupRefusals& refusals, RestoreResult& result,
               const scanner::FileHasher& hasher, platform::FileOperations& files,
               const GroupBackups& backups)
      : sent_(group),
        refusals_(refusals),
        group_(allowed_part(group, refusals)),
        result_(result),
        hasher_(hasher),
        files_(files),
        backups_(backups) {}

  void run() {
    kLog.info("Restoring group: {}", base::quoted_text(group_.original));
    // Without its kept copy nothing of the group can be restored as it was.
    if (refusals_.original) {
      kLog.error("Refused to restore group: {}: {}", base::quoted_text(group_.original),
                 base::visible_text(refusals_.original->message));
      fail(group_.original, group_.original, refusals_.original->reason,
           refusals_.original->message, group_.extension);
      return;
    }
    for (std::size_t l = 0; l < sent_.linked.size(); ++l) {
      if (const std::optional<Refusal>& refused = refusals_.linked[l]) {
        kLog.error("Refused to restore file: {}: {}", base::quoted_text(sent_.linked[l].path),
                   base::visible_text(refused->message));
        fail(group_.original, sent_.linked[l].path, refused->reason, refused->message,
             sent_.linked[l].file_extension);
      }
    }
    if (untouched(group_.original)) {
      kLog.info("Original file is untouched, using it to restore all linked files");
      std::vector<std::string> restored;
      for (const DeleteResult& linked : group_.linked) {
        if (restore(group_.original, linked.path, recorded_modified_ns(linked))) {
          restored.push_back(linked.path);
        } else {
          fail(group_.original, linked.path, RestoreReason::kFromKeptCopyFailed, last_error_,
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
                 base::quoted_text(group_.original));
      separate_current_content();
      return;
    }

    kLog.info("Found untouched file: {}", base::quoted_text(found->path));
    std::vector<std::string> restored;
    for (const DeleteResult& linked : group_.linked) {
      if (linked.path == found->path) continue;
      if (restore(found->path, linked.path, recorded_modified_ns(linked))) {
        restored.push_back(linked.path);
      } else {
        fail(found->path, linked.path, RestoreReason::kFromLinkedPathFailed, last_error_,
             linked.file_extension);
      }
    }
    if (!restore(found->path, group_.original)) {
      // Not processed: the untouched path is the one file left with the old content, and a
      // later try restores the kept copy from it.
      fail(found->path, found->path, RestoreReason::kKeptCopyNotRestored,
           fmt::format("Could not restore original file: {}", last_error_), found->file_extension);
      return;
    }
    // The untouched path may still share its data with a path outside the group (a link made
    // before the run); then it gets a copy of its own too.
    if (restore(found->path, found->path, recorded_modified_ns(*found))) {
      restored.push_back(found->path);
    } else {
      fail(found->path, found->path, RestoreReason::kFromLinkedPathFailed, last_error_,
           found->file_extension);
    }
    finish(std::move(restored));
  }

 private:
  // The shared data was changed in place (or no path can be read): the old content is gone, but
  // the paths need not stay one file for ever. Each gets its own copy of what it holds now.
  void separate_current_content() {
    const std::size_t summary_at = result_.errors.size();
    bool all_separated = restore(group_.original, group_.original);
    if (!all_separated) {
      fail(group_.original, group_.original, RestoreReason::kNoUntouchedFile, last_error_,
           group_.extension);
    }
    std::vector<std::string> separated;
    for (const DeleteResult& linked : group_.linked) {
      if (restore(linked.path, linked.path)) {
        separated.push_back(linked.path);
      } else {
        all_separated = false;
        fail(group_.original, linked.path, RestoreReason::kNoUntouchedFile, last_error_,
             linked.file_extension);
      }
    }
    // First among the group's records: it tells what the ones after it are about.
    result_.errors.insert(
        result_.errors.begin() + static_cast<std::ptrdiff_t>(summary_at),
        FailedResult{group_.original, group_.original, reason_code(RestoreReason::kNoUntouchedFile),
                     fmt::format("{}{}", kNoUntouchedFile,
                                 all_separated   ? kSeparatedInstead
                                 : any_readable_ ? kNotAllSeparated
                                                 : kNoneReadable),
                     group_.extension, group_.hash, std::nullopt});
    result_.restored_groups.push_back(RestoredGroup{
        group_.extension, group_.original, std::move(separated), group_.file_size, group_.hash});
    if (all_separated) result_.processed_groups.push_back(group_.hash);
  }

  bool untouched(const std::string& path) {
    // Exact text: the stored hash is lower-case, so another letter case never matches.
    const Result<std::string> hash = file_hash_hex(path, hasher_, files_);
    any_readable_ = any_readable_ || hash.ok();
    return hash && *hash == group_.hash;
  }

  // Logs and keeps the message of a failed restore of one path.
  bool restore(const std::string& source, const std::string& target,
               std::optional<std::int64_t> modified_ns = std::nullopt) {
    const Result<void> restored =
        restore_linked_file(source, target, files_, backups_, modified_ns);
    if (restored) return true;
    kLog.error("Failed to restore file: {} {}", base::quoted_text(target),
               base::visible_text(restored.error().message));
    last_error_ = restored.error().message;
    return false;
  }

  void fail(const std::string& original, const std::string& path, RestoreReason reason,
            std::string message, const std::string& extension) {
    result_.errors.push_back(FailedResult{original, path, reason_code(reason), std::move(message),
                                          extension, group_.hash, std::nullopt});
    failed_ = true;
  }

  // Processed only without a failure: every path restored, or already a file of its own.
  void finish(std::vector<std::string> restored) {
    result_.restored_groups.push_back(RestoredGroup{
        group_.extension, group_.original, std::move(restored), group_.file_size, group_.hash});
    if (!failed_) result_.processed_groups.push_back(group_.hash);
  }

  const DedupeFileGroup& sent_;
  const GroupRefusals& refusals_;
  const DedupeFileGroup group_;  // without its refused linked paths
  RestoreResult& result_;
  const scanner::FileHasher& hasher_;
  platform::FileOperations& files_;
  const GroupBackups& backups_;
  std::string last_error_;
  bool any_readable_ = false;  // whether any path of the group could be read and hashed
  bool failed_ = false;
};

// A group whose drive did not confirm its changes: its copies may or may not be on the disk, so
// it is not answered as processed (it stays in the history, to be restored again) and nothing of
// it is reported restored; settling puts each path's old file back if the copy did not land.
void unconfirm_restore(RestoreResult& outcome, const DedupeFileGroup& group, const Error& why) {
  std::erase(outcome.processed_groups, group.hash);
  outcome.restored_groups.clear();
  std::string message = fmt::format(
      "The drive did not confirm the restored copies of [{}] ({}); the group stays in the history "
      "and can be restored again",
      group.original, why.message);
  kLog.error("{}", base::visible_text(message));
  outcome.errors.push_back(
      FailedResult{group.original, group.original, reason_code(RestoreReason::kNotConfirmed),
                   std::move(message), group.extension, group.hash, std::nullopt});
}

// `message` for a failure whose cause is the system's error `cause`: its number, and so its kind,
// stays with it for the callers that tell failures apart.
Error caused_by(const Error& cause, std::string message) {
  return Error{cause.code, std::move(message)};
}

// The source's status, where the source can still be copied from.
Result<platform::FileStatus> copyable_source(const std::string& source, const std::string& target,
                                             platform::FileOperations& files) {
  Result<platform::FileStatus> status = files.status(source);
  if (!status) {
    const Error& why = status.error();
    if (why.kind() == ErrorKind::kNotFound) {
      return caused_by(why, fmt::format("Original File: [{}] does not exist anymore", source));
    }
    if (why.kind() == ErrorKind::kThroughSymbolicLink) {
      return caused_by(
          why,
          fmt::format("File: [{}] is reached through a symbolic link now; [{}] was left as it is",
                      source, target));
    }
    return caused_by(why, fmt::format("File: [{}] does not have valid metadata", target));
  }
  if (platform::is_read_only(*status)) {
    return plain_error(fmt::format("File: [{}] is readonly", source));
  }
  return status;
}

// What is at the target itself (a link there is not a file of the user's to copy over): a
// regular file, or nothing.
Result<std::optional<platform::FileStatus>> target_entry(const std::string& target,
                                                         platform::FileOperations& files) {
  Result<platform::FileStatus> status = files.entry_status(target);
  if (!status) {
    const Error& why = status.error();
    if (why.kind() == ErrorKind::kNotFound) return std::optional<platform::FileStatus>();
    if (why.kind() == ErrorKind::kThroughSymbolicLink) {
      return caused_by(why, fmt::format("File: [{}] is reached through a symbolic link now; it "
                                        "was left as it is",
                                        target));
    }
    return caused_by(why, fmt::format("File: [{}] does not have valid metadata", target));
  }
  if (status->kind != platform::FileKind::kFile) {
    return plain_error(fmt::format("File: [{}] is not a regular file", target));
  }
  return std::optional<platform::FileStatus>(std::move(*status));
}

// Moves the target to the backup name planned for it, while it is the file planned; answers
// the backup name.
Result<std::string> move_aside(const std::string& target, const platform::FileStatus& status,
                               platform::FileOperations& files, const GroupBackups& backups) {
  const std::string context = fmt::format("File: [{}] could not be renamed", target);
  Result<GroupBackups::Backup> planned = backups.find(target);
  if (!planned) return error_in_context(planned.error(), context);
  // Settling a killed run acts only on the file the journal names: any other file must not
  // wait under this backup name.
  if (status.device != planned->device || status.inode != planned->inode) {
    return plain_error(context + ": it is no longer the file it was when the restore began");
  }
  if (Result<void> moved = files.rename_no_replace(target, planned->name); !moved) {
    if (moved.error().kind() == ErrorKind::kAlreadyExists) {
      Error taken = moved.error();
      taken.message =
          fmt::format("{}: its backup name [{}] is taken by another file", context, planned->name);
      return taken;
    }
    return error_in_context(moved.error(), context);
  }
  return std::move(planned->name);
}

// The copy failed after the target was moved aside: the target goes back, never over whatever
// another program may have put there meanwhile. The copy's own failure ends each message: the
// user is told why (no room on the drive, an owner this user cannot give, say).
Error put_back(const std::string& target, const std::string& backup, const Error& copy_failure,
               platform::FileOperations& files) {
  const Result<void> back = files.rename_no_replace(backup, target);
  if (back) {
    return caused_by(copy_failure,
                     fmt::format("File: [{}] could not be restored. Backup file was recovered. {}",
                                 target, copy_failure.message));
  }
  if (back.error().kind() == ErrorKind::kAlreadyExists) {
    return caused_by(copy_failure,
                     fmt::format("File: [{}] could not be restored and could not be recovered: "
                                 "[{}] now holds another file, the old file is kept at [{}]",
                                 target, target, backup));
  }
  return caused_by(copy_failure,
                   fmt::format("File: [{}] could not be restored and could not be recovered. {}",
                               target, copy_failure.message));
}

}  // namespace

Result<void> restore_linked_file(const std::string& source, const std::string& target,
                                 platform::FileOperations& files, const GroupBackups& backups,
                                 std::optional<std::int64_t> modified_ns) {
  if (Result<void> usable = check_usable_path(target); !usable) {
    return error_in_context(usable.error(),
                            fmt::format("File: [{}] could not be restored", target));
  }
  const Result<platform::FileStatus> source_status = copyable_source(source, target, files);
  if (!source_status) return source_status.error();
  const Result<std::optional<platform::FileStatus>> target_status = target_entry(target, files);
  if (!target_status) return target_status.error();

  const bool backed_up = target_status->has_value();
  bool from_itself = false;
  bool source_data = true;  // whether the copy holds the source's data
  if (backed_up) {
    const platform::FileStatus& found = **target_status;
    const bool links_source =
        found.device == source_status->device && found.inode == source_status->inode;
    // A file that no other path shares is already what a restore makes; when it is not the
    // source's data, someone put it there after the run: keep it. When it is (the untouched path
    // the others were copied from, now alone), it still gets its own time back.
    if (found.link_count == 1) {
      if (links_source && modified_ns) return set_modified_time(target, *modified_ns, files);
      return {};
    }
    // Another file that other paths share: its own content stays, in a copy of its own.
    from_itself = !links_source || target == source;
    source_data = links_source;
  }

  std::string backup;
  if (backed_up) {
    Result<std::string> moved = move_aside(target, **target_status, files, backups);
    if (!moved) return moved.error();
    backup = std::move(*moved);
  }
  const std::string& copied_from = from_itself ? backup : source;

  // The copy gets its owner, group, mode, access list, attributes and time before it has a name:
  // set through the name afterwards, they could be steered to another file by whoever may change
  // the names in the folder. A copy was linked only while these equalled the kept copy's, so the
  // source's are the path's own too. Another file's copy keeps that file's time.
  const std::optional<std::int64_t> copy_time = source_data ? modified_ns : std::nullopt;
  if (Result<void> copied = files.copy_file(copied_from, target, copy_time); !copied) {
    if (!backed_up) {
      return error_in_context(copied.error(),
                              fmt::format("File: [{}] could not be restored", target));
    }
    return put_back(target, backup, copied.error(), files);
  }

  if (backed_up) {
    if (Result<void> removed = files.remove(backup); !removed) {
      return caused_by(removed.error(),
                       fmt::format("Temp File: [{}] could not be deleted", backup));
    }
  }
  return {};
}

RestoreResult restore_duplicates(const std::vector<DedupeFileGroup>& groups,
                                 const RecordedPaths& recorded, platform::FileOperations& files,
                                 const std::optional<std::string>& journal_folder,
                                 const SystemFolders& system_folders) {
  if (kLog.logger().should_log(spdlog::level::debug)) {
    kLog.debug("restore_duplicates {}", log_line(groups));
  }
  const scanner::FileHasher hasher;  // no cache, 64 KiB reads
  // Each group's outcome is kept apart and the answer lists them in input order, as if one had
  // followed the other.
  std::vector<RestoreResult> outcomes(groups.size());
  std::vector<GroupRefusals> refusals(groups.size());
  VolumeIds volumes;
  GroupSteps steps;
  steps.plan = [&](std::size_t g, const WaitingFiles& waiting) {
    GroupPlan plan;
    std::vector<std::string> paths{groups[g].original};
    for (const DeleteResult& linked : groups[g].linked) paths.push_back(linked.path);
    refusals[g].linked.resize(groups[g].linked.size());
    for (std::size_t p = 0; p < paths.size(); ++p) {
      const std::string& path = paths[p];
      // An unusable path is refused before anything is done with it (the restore itself
      // reports it), and so is a refused one; a missing one is made, not moved aside.
      if (!check_usable_path(path)) continue;
      const Result<platform::FileStatus> found = files.entry_status(path);
      std::optional<Refusal>& refused = p == 0 ? refusals[g].original : refusals[g].linked[p - 1];
      refused = refusal_of(path, found, recorded, files, system_folders, waiting);
      if (refused || !found) continue;
      plan.moves.push_back(PlannedMove{path, path, found->device, found->inode, found->modified_ns,
                                       found->len, volumes.of(files, path, found->device)});
    }
    plan.claim = claim_paths(paths, PathForm::kAsSent);
    return plan;
  };
  steps.work = [&](std::size_t g, const GroupBackups& backups,
                   platform::FileOperations& tracked) -> const DedupeFileGroup* {
    GroupRestore(groups[g], refusals[g], outcomes[g], hasher, tracked, backups).run();
    return nullptr;
  };
  steps.unconfirmed = [&](std::size_t g, const Error& why) {
    unconfirm_restore(outcomes[g], groups[g], why);
  };
  GroupsEnd end = run_groups(JournalCommand::kRestore, groups.size(), steps, files, journal_folder);
  // The journal goes only once every file it moved aside is settled on a disk that confirmed it.
  if (end.journal) (void)end.journal->settle(files);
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
