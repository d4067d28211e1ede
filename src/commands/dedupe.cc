#include "commands/dedupe.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>

#include "base/logging.h"
#include "base/quoted_text.h"
#include "base/visible_text.h"
#include "commands/failure_state.h"
#include "commands/group_runner.h"
#include "commands/linked_paths_record.h"
#include "commands/log_text.h"
#include "commands/modified_time.h"
#include "commands/pending_runs.h"
#include "commands/usable_path.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace twinsift::commands {
namespace {

constexpr base::LogTarget kLog("app::commands::dedupe");

// Nothing about the file has changed: not its content, length or times, and not its metadata
// (the change time moves with every write, chmod, chown or rename).
bool unchanged(const platform::FileStatus& before, const platform::FileStatus& now) {
  return before.device == now.device && before.inode == now.inode && before.len == now.len &&
         before.modified_ns == now.modified_ns && before.changed_ns == now.changed_ns;
}

// The same file with the same data. Once a file has been renamed or linked its change time has
// moved, so from then on this is what can be checked.
bool same_data(const platform::FileStatus& before, const platform::FileStatus& now) {
  return before.device == now.device && before.inode == now.inode && before.len == now.len &&
         before.modified_ns == now.modified_ns;
}

// Who may do what with the file (with the access lists, compared apart): linking two files
// whose answers differ would change it for one of them.
bool same_permissions(const platform::FileStatus& a, const platform::FileStatus& b) {
  return a.owner == b.owner && a.group == b.group && a.mode == b.mode;
}

// Each path resolved, or why it could not be, in the order of the group; and why it is refused
// when it lies in a system folder, as sent or resolved.
struct ResolvedGroup {
  Result<std::string> kept;
  std::vector<Result<std::string>> copies;
  std::optional<std::string> kept_refused;
  std::vector<std::optional<std::string>> copies_refused;
  // Files that an earlier run cut short keeps under a backup name, or that have one.
  bool kept_waiting = false;
  std::vector<bool> copies_waiting;
};

// A path that leads through a symbolic link now: the scan never follows one, so the path has
// changed since, perhaps by another user of a shared folder.
bool through_link(const Error& error) { return error.kind() == ErrorKind::kThroughSymbolicLink; }

// How the file system protects a file, for a message.
std::string_view protection_name(const platform::FileFlags& flags) {
  return flags.immutable ? "immutable" : "append-only";
}

// The final path, which the work uses; like the path sent, it must be usable as it stands.
Result<std::string> resolve_as_sent(const std::string& path, platform::FileOperations& files) {
  if (Result<void> usable = check_usable_path(path); !usable) return usable.error();
  Result<std::string> resolved = files.resolve(path);
  if (!resolved) return resolved;
  if (Result<void> usable = check_usable_path(*resolved); !usable) {
    return error_in_context(usable.error(),
                            fmt::format("its final path {}", base::quoted_text(*resolved)));
  }
  return resolved;
}

// A path in a system folder as sent is not even looked up; one that leads into one is refused
// once resolved.
Result<std::string> resolve_confined(const std::string& path, platform::FileOperations& files,
                                     const SystemFolders& system_folders,
                                     std::optional<std::string>& refused) {
  if (system_folders.contain(path)) {
    Error why = system_folders.check(path, path).error();
    refused = why.message;
    return why;
  }
  Result<std::string> resolved = resolve_as_sent(path, files);
  if (resolved) {
    if (Result<void> allowed = system_folders.check(path, *resolved); !allowed) {
      refused = allowed.error().message;
    }
  }
  return resolved;
}

// The group's paths as the work will use them, the kept copy's first.
ResolvedGroup resolve_group(const DuplicateGroup& group, platform::FileOperations& files,
                            const SystemFolders& system_folders) {
  ResolvedGroup names{Error(), {}, std::nullopt, {}, false, {}};
  names.kept = resolve_confined(group.path, files, system_folders, names.kept_refused);
  names.copies.reserve(group.files.size());
  names.copies_refused.resize(group.files.size());
  for (std::size_t c = 0; c < group.files.size(); ++c) {
    names.copies.push_back(
        resolve_confined(group.files[c], files, system_folders, names.copies_refused[c]));
  }
  return names;
}

// What the group may move aside, with the identities the journal keeps: each copy that is not
// already the kept copy's file, and the kept copy itself, so that the run's linked copies can
// be told after a crash.
GroupPlan plan_group(const DuplicateGroup& group, std::optional<ResolvedGroup>& resolved,
                     platform::FileOperations& files, const SystemFolders& system_folders,
                     const WaitingFiles& waiting, VolumeIds& volumes) {
  ResolvedGroup& names = resolved.emplace(resolve_group(group, files, system_folders));
  names.copies_waiting.resize(names.copies.size());
  GroupPlan plan;
  std::vector<std::string> paths;
  paths.push_back(names.kept ? *names.kept : group.path);
  std::optional<platform::FileStatus> kept;
  std::string volume;
  // Nothing of a group whose kept copy is refused is ever moved.
  if (names.kept && !names.kept_refused) {
    const Result<platform::FileStatus> found = files.entry_status(*names.kept);
    names.kept_waiting = waiting.hold(group.path, found) || waiting.hold(*names.kept, found);
    if (found && !names.kept_waiting) {
      kept = *found;
      // Every copy that may move lies on the kept copy's drive.
      volume = volumes.of(files, *names.kept, found->device);
      plan.record = JournalGroup{0,
                                 group.path,
                                 group.extension,
                                 group.hash,
                                 *names.kept,
                                 found->device,
                                 found->inode,
                                 found->len,
                                 found->modified_ns,
                                 volume};
    }
  }
  for (std::size_t c = 0; c < names.copies.size(); ++c) {
    if (!names.copies[c] || names.copies_refused[c]) continue;
    const std::string& copy = *names.copies[c];
    paths.push_back(copy);
    const Result<platform::FileStatus> found = files.entry_status(copy);
    if (waiting.hold(group.files[c], found) || waiting.hold(copy, found)) {
      names.copies_waiting[c] = true;
      continue;
    }
    // Without a kept copy nothing is linked, and a copy that cannot be looked at is not moved.
    if (!kept) continue;
    if (!found || (found->device == kept->device && found->inode == kept->inode)) continue;
    // A copy on another file system cannot be linked, so it is never moved aside.
    if (found->device != kept->device) continue;
    plan.moves.push_back(PlannedMove{copy, group.files[c], found->device, found->inode,
                                     found->modified_ns, found->len, volume});
  }
  plan.claim = claim_paths(paths, PathForm::kFinal);
  return plan;
}

// The group's copies that were linked, for a group whose drive did not confirm its changes: they
// may have reached the disk or not, so they are answered as failures; settling finds out later.
void unconfirm_links(DedupeFileGroup& entry, const DuplicateGroup& group, const Error& why) {
  for (const DeleteResult& linked : entry.linked) {
    std::string message = fmt::format(
        "File: [{}] was linked, but its drive did not confirm the change ({}); it is checked "
        "again when the drive answers",
        linked.path, why.message);
    kLog.error("{}", base::visible_text(message));
    entry.errors.push_back(
        FailedResult{group.path, linked.path, reason_code(DedupeReason::kNotConfirmed),
                     std::move(message), group.extension, group.hash, std::nullopt});
  }
  entry.linked.clear();
  entry.space_saved = 0;
}

class GroupRun {
 public:
  GroupRun(const DuplicateGroup& group, const ResolvedGroup& resolved, DedupeFileGroup& entry,
           platform::FileOperations& files, const GroupBackups& backups)
      : group_(group), resolved_(resolved), entry_(entry), files_(files), backups_(backups) {}

  void run() {
    if (resolved_.kept_refused) {
      fail(group_.path, DedupeReason::kKeptCopyInSystemFolder, *resolved_.kept_refused);
      return;
    }
    if (resolved_.kept_waiting) {
      fail(group_.path, DedupeReason::kWaitingBackup,
           fmt::format("Original file: [{}] waits under its backup name from a deletion or "
                       "restore that was cut short; its copies were left as they are",
                       group_.path));
      return;
    }
    if (!resolved_.kept) {
      if (through_link(resolved_.kept.error())) {
        fail(group_.path, DedupeReason::kKeptCopyThroughSymbolicLink,
             fmt::format("Original file: [{}] is reached through a symbolic link now; its copies "
                         "were left as they are",
                         group_.path));
        return;
      }
      fail(group_.path, DedupeReason::kKeptCopyUnresolved,
           fmt::format("Could not canonicalize path: {}", resolved_.kept.error().message));
      return;
    }
    kept_ = *resolved_.kept;
    const Result<platform::FileStatus> kept_status = files_.status(kept_);
    if (!kept_status) {
      if (kept_status.error().kind() == ErrorKind::kNotFound) {
        fail(group_.path, DedupeReason::kKeptCopyMissing,
             fmt::format("File: [{}] does not exist", group_.path));
      } else {
        fail(group_.path, DedupeReason::kKeptCopyMetadata, kept_status.error().message);
      }
      return;
    }
    kept_status_ = *kept_status;
    // Linking another user's files would leave them to a restore that cannot give them back
    // their owner; root may.
    if (const std::uint32_t user = platform::effective_user_id();
        user != 0 && kept_status_.owner != user) {
      fail(group_.path, DedupeReason::kKeptCopyNotYours,
           fmt::format("Original file: [{}] belongs to another user; only your own files are "
                       "replaced",
                       group_.path));
      return;
    }
    // No name can be added to an immutable or append-only file.
    if (const Result<platform::FileFlags> flags = files_.flags(kept_);
        flags && (flags->immutable || flags->append_only)) {
      fail(group_.path, DedupeReason::kKeptCopyProtected,
           fmt::format("Original file: [{}] is {}, so no copy can be linked to it", group_.path,
                       protection_name(*flags)));
      return;
    }
    const Result<platform::FileMount> kept_mount = files_.mount_of(kept_);
    if (!kept_mount) {
      fail(group_.path, DedupeReason::kKeptCopyMetadata, kept_mount.error().message);
      return;
    }
    kept_mount_ = *kept_mount;
    for (std::size_t index = 0; index < group_.files.size(); ++index) replace(index);
    record_states();
  }

 private:
  // `cause`: the system's error behind the failure, where its kind tells whether it recurs.
  void fail(const std::string& path, DedupeReason reason, std::string message,
            const Error* cause = nullptr) {
    kLog.info("not replaced: {} (reason {}): {}", base::quoted_text(path), reason_code(reason),
              base::visible_text(message));
    entry_.errors.push_back(FailedResult{group_.path, path, reason_code(reason), std::move(message),
                                         group_.extension, group_.hash, std::nullopt});
    if (const std::optional<FailureScope> scope = recurring_scope(reason, cause)) {
      recurring_.emplace_back(entry_.errors.size() - 1, *scope);
    }
  }

  // The states are taken once the group is done: a copy moved aside is back by then, and no
  // later link of the kept copy in this group moves its stamps after they were taken.
  void record_states() {
    for (const auto& [index, scope] : recurring_) {
      FailedResult& failure = entry_.errors[index];
      // A copy that could not be put back is not at its path: whatever is there did not fail.
      const bool not_recovered =
          index + 1 < entry_.errors.size() && entry_.errors[index + 1].path == failure.path &&
          entry_.errors[index + 1].reason == reason_code(DedupeReason::kRecoveryFailed);
      if (not_recovered) continue;
      failure.file_state = failure_state(scope, group_.path, failure.path, files_);
    }
  }

  void fail_changed(const std::string& copy, bool kept_changed) {
    fail(copy, DedupeReason::kContentsDiffer,
         kept_changed ? fmt::format("Original file: [{}] was changed while [{}] was being replaced",
                                    group_.path, copy)
                      : fmt::format("File: [{}] was changed while it was being replaced", copy));
  }

  void fail_through_link(const std::string& copy) {
    fail(copy, DedupeReason::kThroughSymbolicLink,
         fmt::format("File: [{}] is reached through a symbolic link now; it was left as it is",
                     copy));
  }

  void fail_in_use(const std::string& copy) {
    fail(copy, DedupeReason::kInUse, fmt::format("File: [{}] is in use by another program", copy));
  }

  void fail_not_leased(const std::string& copy, const Error& why) {
    if (platform::lease_refusal(why) == platform::LeaseRefusal::kInUse) return fail_in_use(copy);
    fail(copy, DedupeReason::kInUseUnchecked,
         fmt::format("File: [{}] cannot be checked for other programs: {}", copy, why.message),
         &why);
  }

  // One copy: checked against the kept copy, moved aside under its backup name, replaced by a
  // link, and its old data removed; each step records why it stops the copy, if it does.
  void replace(std::size_t index) {
    const std::string& copy = group_.files[index];
    const std::string* path = usable_path(index);
    if (path == nullptr) return;
    // Any other failure to read the copy's metadata is answered after the owners.
    const Result<platform::FileStatus> status = files_.status(*path);
    if (!present(copy, status) || !owned_as_kept(copy, *path)) return;
    if (!status) return fail(copy, DedupeReason::kCopyMetadata, status.error().message);
    const Copy checked{copy, *path, *status};
    if (!writable(checked) || !sized_as_kept(checked)) return;
    // Already the kept copy's own data: a new link would free nothing.
    if (status->device == kept_status_.device && status->inode == kept_status_.inode) return;
    if (!on_kept_mount(checked)) return;

    // The scan may be old: a file edited since then must keep its new bytes. The stamps taken
    // before the permissions are compared and the contents read tell whether either file changed
    // meanwhile (the copy's is its status above).
    const Result<platform::FileStatus> kept_before = files_.status(kept_);
    if (!kept_before) {
      return fail(copy, DedupeReason::kContentsNotCompared,
                  fmt::format("Could not compare file: {}", kept_before.error().message));
    }
    if (!permitted_as_kept(checked, *kept_before) || !attributed_as_kept(checked) ||
        !same_content_as_kept(checked)) {
      return;
    }
    const std::optional<platform::FileStatus> copy_after = unchanged_since(checked, *kept_before);
    if (!copy_after) return;
    const std::optional<GroupBackups::Backup> planned = planned_backup(checked, *copy_after);
    if (!planned) return;
    std::unique_ptr<platform::LeasedFile> leased = leased_unchanged(checked);
    if (!leased) return;
    const std::string& backup = planned->name;
    std::unique_ptr<platform::HeldFile> held = moved_aside(checked, backup);
    if (!held) return;
    if (!linked_in_place(checked, backup)) return;
    const std::optional<platform::FileStatus> held_now =
        still_as_checked(checked, *kept_before, backup, *held, *leased);
    if (!held_now) return;
    remove_old_data(checked, backup, *held_now, *held);
  }

  // A copy that passed the checks so far: its name as sent, its path and its status then.
  struct Copy {
    const std::string& name;
    const std::string& path;
    const platform::FileStatus& status;
  };

  // The copy's resolved path, unless it lies in a system folder or cannot be resolved.
  const std::string* usable_path(std::size_t index) {
    const std::string& copy = group_.files[index];
    const Result<std::string>& resolved = resolved_.copies[index];
    if (const std::optional<std::string>& refused = resolved_.copies_refused[index]) {
      fail(copy, DedupeReason::kInSystemFolder, *refused);
      return nullptr;
    }
    if (resolved_.copies_waiting[index]) {
      fail(copy, DedupeReason::kWaitingBackup,
           fmt::format("File: [{}] waits under its backup name from a deletion or restore that "
                       "was cut short; it was left as it is",
                       copy));
      return nullptr;
    }
    if (!resolved && through_link(resolved.error())) {
      fail_through_link(copy);
      return nullptr;
    }
    if (!resolved) {
      fail(copy, DedupeReason::kCopyUnresolved,
           fmt::format("Could not canonicalize path: {}", resolved.error().message));
      return nullptr;
    }
    return &*resolved;
  }

  // The copy is still there and not reached through a symbolic link.
  bool present(const std::string& copy, const Result<platform::FileStatus>& status) {
    if (!status && status.error().kind() == ErrorKind::kNotFound) {
      fail(copy, DedupeReason::kCopyMissing, fmt::format("File: [{}] does not exist", copy));
      return false;
    }
    if (!status && through_link(status.error())) {
      fail_through_link(copy);
      return false;
    }
    return true;
  }

  // The copy belongs to the kept copy's owner. Both owners are looked up before either answer
  // counts.
  bool owned_as_kept(const std::string& copy, const std::string& path) {
    const Result<std::uint32_t> kept_owner = files_.owner(kept_);
    const Result<std::uint32_t> copy_owner = files_.owner(path);
    if (!kept_owner) {
      fail(copy, DedupeReason::kKeptCopyOwnerUnknown, kept_owner.error().message);
      return false;
    }
    if (!copy_owner && through_link(copy_owner.error())) {
      fail_through_link(copy);
      return false;
    }
    if (!copy_owner) {
      fail(copy, DedupeReason::kCopyOwnerUnknown, copy_owner.error().message);
      return false;
    }
    if (*kept_owner != *copy_owner) {
      fail(copy, DedupeReason::kOwnersDiffer,
           fmt::format("File: [{}] is owned by a different user than the original [{}]", copy,
                       group_.path));
      return false;
    }
    return true;
  }

  // The copy may be changed: it is neither read-only nor immutable or append-only.
  bool writable(const Copy& copy) {
    if (platform::is_read_only(copy.status)) {
      fail(copy.name, DedupeReason::kCopyReadOnly,
           fmt::format("File: [{}] is readonly", copy.name));
      return false;
    }
    if (const Result<platform::FileFlags> flags = files_.flags(copy.path);
        flags && (flags->immutable || flags->append_only)) {
      fail(copy.name, DedupeReason::kProtected,
           fmt::format("File: [{}] is {}, so it cannot be replaced", copy.name,
                       protection_name(*flags)));
      return false;
    }
    return true;
  }

  bool sized_as_kept(const Copy& copy) {
    if (copy.status.len == kept_status_.len) return true;
    fail(copy.name, DedupeReason::kSizesDiffer,
         fmt::format("File: [{}] has different size than original file", copy.name));
    return false;
  }

  // A link reaches only within one mount of one file system. A group from an older scan, or one
  // made by hand, may still mix drives: such a copy stays as it is, never moved aside in vain.
  bool on_kept_mount(const Copy& copy) {
    const Result<platform::FileMount> copy_mount = files_.mount_of(copy.path);
    if (!copy_mount && through_link(copy_mount.error())) {
      fail_through_link(copy.name);
      return false;
    }
    if (!copy_mount) {
      fail(copy.name, DedupeReason::kCopyMetadata, copy_mount.error().message);
      return false;
    }
    if (!platform::same_mount(kept_mount_, *copy_mount)) {
      fail(copy.name, DedupeReason::kOtherFileSystem,
           fmt::format("File: [{}] is on another drive than the original [{}]", copy.name,
                       group_.path));
      return false;
    }
    return true;
  }

  // The copy has the kept copy's permission bits and access list.
  bool permitted_as_kept(const Copy& copy, const platform::FileStatus& kept_before) {
    const Result<std::vector<std::uint8_t>> kept_acl = files_.access_acl(kept_);
    if (!kept_acl) {
      fail(copy.name, DedupeReason::kKeptCopyOwnerUnknown, kept_acl.error().message);
      return false;
    }
    const Result<std::vector<std::uint8_t>> copy_acl = files_.access_acl(copy.path);
    if (!copy_acl && through_link(copy_acl.error())) {
      fail_through_link(copy.name);
      return false;
    }
    if (!copy_acl) {
      fail(copy.name, DedupeReason::kCopyOwnerUnknown, copy_acl.error().message);
      return false;
    }
    if (!same_permissions(kept_before, copy.status) || *kept_acl != *copy_acl) {
      fail(copy.name, DedupeReason::kPermissionsDiffer,
           fmt::format("File: [{}] has different permissions than original file", copy.name));
      return false;
    }
    return true;
  }

  // The link would give the copy's path the kept copy's attributes and drop its own.
  bool attributed_as_kept(const Copy& copy) {
    const Result<platform::UserAttributes> kept_attributes = files_.user_attributes(kept_);
    // Unreadable, as an unreadable access list: the reasons of an unknown owner.
    if (!kept_attributes) {
      fail(copy.name, DedupeReason::kKeptCopyOwnerUnknown,
           fmt::format("Could not read the extended attributes of [{}]: {}", group_.path,
                       kept_attributes.error().message));
      return false;
    }
    const Result<platform::UserAttributes> copy_attributes = files_.user_attributes(copy.path);
    if (!copy_attributes && through_link(copy_attributes.error())) {
      fail_through_link(copy.name);
      return false;
    }
    if (!copy_attributes) {
      fail(copy.name, DedupeReason::kCopyOwnerUnknown,
           fmt::format("Could not read the extended attributes of [{}]: {}", copy.name,
                       copy_attributes.error().message));
      return false;
    }
    if (*kept_attributes != *copy_attributes) {
      fail(copy.name, DedupeReason::kAttributesDiffer,
           fmt::format("File: [{}] has different extended attributes than original file",
                       copy.name));
      return false;
    }
    return true;
  }

  bool same_content_as_kept(const Copy& copy) {
    const Result<bool> same = files_.same_content(kept_, copy.path);
    if (!same) {
      fail(copy.name, DedupeReason::kContentsNotCompared,
           fmt::format("Could not compare file: {}", same.error().message));
      return false;
    }
    if (!*same) {
      fail(copy.name, DedupeReason::kContentsDiffer,
           fmt::format("File: [{}] has different content than original file", copy.name));
      return false;
    }
    return true;
  }

  // Neither file changed while it was checked; the copy's status now.
  std::optional<platform::FileStatus> unchanged_since(const Copy& copy,
                                                      const platform::FileStatus& kept_before) {
    const Result<platform::FileStatus> copy_after = files_.status(copy.path);
    if (!copy_after && through_link(copy_after.error())) {
      fail_through_link(copy.name);
      return std::nullopt;
    }
    if (!copy_after || !unchanged(copy.status, *copy_after)) {
      fail_changed(copy.name, false);
      return std::nullopt;
    }
    const Result<platform::FileStatus> kept_after = files_.status(kept_);
    if (!kept_after || !unchanged(kept_before, *kept_after)) {
      fail_changed(copy.name, true);
      return std::nullopt;
    }
    return *copy_after;
  }

  // The backup name planned for the copy, while the copy is the file planned.
  std::optional<GroupBackups::Backup> planned_backup(const Copy& copy,
                                                     const platform::FileStatus& copy_after) {
    Result<GroupBackups::Backup> planned = backups_.find(copy.path);
    if (!planned) {
      fail(copy.name, DedupeReason::kBackupRefused,
           fmt::format("Could not rename file: {}", planned.error().message));
      return std::nullopt;
    }
    // Settling a killed run acts only on the file the journal names: any other file must not
    // wait under this backup name.
    if (copy_after.device != planned->device || copy_after.inode != planned->inode) {
      fail_changed(copy.name, false);
      return std::nullopt;
    }
    return std::move(*planned);
  }

  // Another program that has the copy open would go on writing to the old file once the link
  // has taken its path, and its writes would be lost. The lease, which this program's own
  // descriptors of the copy (the comparison's) would refuse too, holds until the backup is
  // gone: anyone opening the copy meanwhile breaks it, and the copy goes back.
  std::unique_ptr<platform::LeasedFile> leased_unchanged(const Copy& copy) {
    Result<std::unique_ptr<platform::LeasedFile>> leased = files_.lease(copy.path);
    if (!leased && through_link(leased.error())) {
      fail_through_link(copy.name);
      return nullptr;
    }
    if (!leased) {
      fail_not_leased(copy.name, leased.error());
      return nullptr;
    }
    // Changed between the last look and the lease, or another file put at the path meanwhile.
    if (const Result<platform::FileStatus> at_lease = (*leased)->status();
        !at_lease || !unchanged(copy.status, *at_lease)) {
      fail_changed(copy.name, false);
      return nullptr;
    }
    return std::move(*leased);
  }

  // Moves the copy to its backup name and holds it there, unchanged; it goes back otherwise.
  std::unique_ptr<platform::HeldFile> moved_aside(const Copy& copy, const std::string& backup) {
    if (Result<void> moved = files_.rename_no_replace(copy.path, backup); !moved) {
      if (through_link(moved.error())) {
        fail_through_link(copy.name);
      } else if (moved.error().kind() == ErrorKind::kAlreadyExists) {
        // Another file took the name since it was found free (another user of a shared
        // folder, say): the user learns which name, to see what holds it.
        fail(copy.name, DedupeReason::kBackupRefused,
             fmt::format("Could not rename file: [{}]: its backup name [{}] is taken by another "
                         "file",
                         copy.name, backup),
             &moved.error());
      } else {
        fail(copy.name, DedupeReason::kBackupRefused,
             fmt::format("Could not rename file: [{}]: {}", copy.name, moved.error().message),
             &moved.error());
      }
      return nullptr;
    }
    // From here on the copy is known by its descriptor, whatever happens to the names.
    Result<std::unique_ptr<platform::HeldFile>> held = files_.hold(backup);
    if (!held) {
      fail(copy.name, DedupeReason::kContentsNotCompared,
           fmt::format("Could not compare file: {}", held.error().message));
      move_back(copy.name, copy.path, backup);
      return nullptr;
    }
    if (const Result<platform::FileStatus> moved = (*held)->status();
        !moved || !same_data(copy.status, *moved)) {
      fail_changed(copy.name, false);
      move_back(copy.name, copy.path, backup);
      return nullptr;
    }
    return std::move(*held);
  }

  bool linked_in_place(const Copy& copy, const std::string& backup) {
    if (Result<void> linked = files_.hard_link(kept_, copy.path); !linked) {
      fail(copy.name, DedupeReason::kLinkFailed, linked.error().message, &linked.error());
      move_back(copy.name, copy.path, backup);
      return false;
    }
    return true;
  }

  // The last look before the copy's data goes: it is unchanged and still under the backup name,
  // the kept copy it now shares its path with is unchanged too, and nobody opened the copy. The
  // link goes again otherwise. Answers the held copy's status.
  std::optional<platform::FileStatus> still_as_checked(const Copy& copy,
                                                       const platform::FileStatus& kept_before,
                                                       const std::string& backup,
                                                       platform::HeldFile& held,
                                                       platform::LeasedFile& leased) {
    const Result<platform::FileStatus> held_now = held.status();
    const Result<platform::FileStatus> backup_now = files_.entry_status(backup);
    if (!held_now || !same_data(copy.status, *held_now) || !backup_now ||
        backup_now->device != held_now->device || backup_now->inode != held_now->inode) {
      fail_changed(copy.name, false);
      unlink_and_move_back(copy.name, copy.path, backup);
      return std::nullopt;
    }
    if (const Result<platform::FileStatus> kept_now = files_.status(kept_);
        !kept_now || !same_data(kept_before, *kept_now)) {
      fail_changed(copy.name, true);
      unlink_and_move_back(copy.name, copy.path, backup);
      return std::nullopt;
    }
    // Someone opened the copy since the lease was granted: what they write must stay at the
    // path, so the copy goes back (they wait for the lease, which ends with this call).
    if (const Result<bool> broken = leased.broken(); !broken || *broken) {
      if (broken) {
        fail_in_use(copy.name);
      } else {
        fail_not_leased(copy.name, broken.error());
      }
      unlink_and_move_back(copy.name, copy.path, backup);
      return std::nullopt;
    }
    return *held_now;
  }

  // Removes the copy's old data and records the link with the space it freed.
  void remove_old_data(const Copy& copy, const std::string& backup,
                       const platform::FileStatus& held_now, platform::HeldFile& held) {
    if (Result<void> removed = files_.remove(backup); !removed) {
      // The copy's old data stays under its backup name: the user is told where.
      return fail(copy.name, DedupeReason::kBackupNotDeleted,
                  fmt::format("{}: the old file is kept at [{}]", removed.error().message, backup));
    }
    // Only the removal of a file's last name frees its blocks, and only those it really
    // occupies (a sparse file's holes take none).
    if (freed_last_name(copy, held))
      entry_.space_saved += std::min(held_now.allocated, held_now.len);
    // The copy's own time, unchanged since it was taken (checked at the lease).
    entry_.linked.push_back(DeleteResult{
        group_.path, copy.name, platform::to_local_time(std::chrono::system_clock::now()),
        group_.extension, kept_status_.len, modified_time_of(copy.status.modified_ns)});
  }

  // Whether the backup's removal took the copy's last name. Its link count before the removal
  // cannot tell: on a FUSE drive (ntfs-3g) a name removed while the file is open, as the leased
  // copy is while it is moved aside, only becomes hidden until the file is closed, so the count
  // then holds names about to go. So the copy must have had no other name when it was checked
  // (its change time, which a new name moves, held until the lease) and have none now: a link
  // count of 0, or, on a drive that knew it only by the removed name, not found at all. Where
  // that cannot be told, the copy is counted as freeing nothing.
  bool freed_last_name(const Copy& copy, platform::HeldFile& held) {
    if (copy.status.link_count != 1) return false;
    const Result<platform::FileStatus> now = held.status();
    if (now) return now->link_count == 0;
    return now.error().kind() == ErrorKind::kNotFound;
  }

  // The copy goes back to its path, never replacing what another program may have put there.
  void move_back(const std::string& copy, const std::string& path, const std::string& backup) {
    const Result<void> back = files_.rename_no_replace(backup, path);
    if (back) return;
    if (back.error().kind() == ErrorKind::kAlreadyExists) {
      return fail(copy, DedupeReason::kRecoveryFailed,
                  fmt::format("Could not recover file: {}: [{}] now holds another file, the "
                              "copy's data is kept at [{}]",
                              back.error().message, path, backup));
    }
    fail(copy, DedupeReason::kRecoveryFailed,
         fmt::format("Could not recover file: {}: the copy's data is kept at [{}]",
                     back.error().message, backup));
  }

  // Undoes a link already made: the name goes only while it still is the kept copy's.
  void unlink_and_move_back(const std::string& copy, const std::string& path,
                            const std::string& backup) {
    const Result<platform::FileStatus> at_path = files_.entry_status(path);
    if (at_path &&
        (at_path->device != kept_status_.device || at_path->inode != kept_status_.inode)) {
      return fail(copy, DedupeReason::kRecoveryFailed,
                  fmt::format("Could not recover file: [{}] now holds another file, the copy's "
                              "data is kept at [{}]",
                              path, backup));
    }
    if (at_path) {
      if (Result<void> removed = files_.remove(path); !removed) {
        return fail(copy, DedupeReason::kRecoveryFailed,
                    fmt::format("Could not recover file: {}: the copy's data is kept at [{}]",
                                removed.error().message, backup));
      }
    }
    move_back(copy, path, backup);
  }

  const DuplicateGroup& group_;
  const ResolvedGroup& resolved_;
  DedupeFileGroup& entry_;
  platform::FileOperations& files_;
  const GroupBackups& backups_;
  // The failures whose files' states are to be recorded, by index in the entry's errors.
  std::vector<std::pair<std::size_t, FailureScope>> recurring_;
  std::string kept_;
  platform::FileStatus kept_status_;
  platform::FileMount kept_mount_;
};

}  // namespace

DedupeResult dedupe(const std::vector<DuplicateGroup>& groups, platform::FileOperations& files,
                    const std::optional<std::string>& journal_folder,
                    const SystemFolders& system_folders) {
  if (kLog.logger().should_log(spdlog::level::debug)) kLog.debug("dedupe {}", log_text(groups));
  DedupeResult result;
  // Every entry exists before anything can go wrong, so every group is answered.
  result.groups.resize(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    result.groups[g].extension = groups[g].extension;
    result.groups[g].original = groups[g].path;
    result.groups[g].hash = groups[g].hash;
  }

  // Paths are resolved once, when the group is planned: the claim and the journal need the
  // names the work will really use.
  std::vector<std::optional<ResolvedGroup>> resolved(groups.size());
  VolumeIds volumes;
  GroupSteps steps;
  steps.plan = [&](std::size_t g, const WaitingFiles& waiting) {
    return plan_group(groups[g], resolved[g], files, system_folders, waiting, volumes);
  };
  steps.work = [&](std::size_t g, const GroupBackups& backups, platform::FileOperations& tracked) {
    GroupRun(groups[g], *resolved[g], result.groups[g], tracked, backups).run();
    resolved[g].reset();  // no longer needed
    return &result.groups[g];
  };
  steps.unconfirmed = [&](std::size_t g, const Error& why) {
    unconfirm_links(result.groups[g], groups[g], why);
  };
  GroupsEnd end = run_groups(JournalCommand::kDedupe, groups.size(), steps, files, journal_folder);

  std::vector<std::uint64_t> linked;
  for (std::size_t g = 0; g < result.groups.size(); ++g) {
    const DedupeFileGroup& entry = result.groups[g];
    result.space_saved += entry.space_saved;
    if (!entry.linked.empty()) linked.push_back(g);
  }
  std::optional<BackupJournal>& journal = end.journal;
  if (end.record_failure) {
    result.record_error = end.record_failure->message;
    kLog.error(
        "the journal of this run could not be written whole; the run may not be found "
        "again if the program stops before the page has stored it: {}",
        end.record_failure->message);
  }
  // The journal is the run's record until the page has stored it.
  if (journal && !linked.empty()) {
    result.run_id = journal->run_id();
    // A restore makes a path that is gone only where this record names it, so it must hold the
    // run before the page can list it.
    const std::string record = linked_paths_record_beside(*journal_folder);
    if (Result<void> recorded = record_linked_paths(record, result.run_id, result.groups);
        !recorded) {
      kLog.error(
          "the paths of the run {} could not be recorded; a restore of it makes no missing "
          "path anew: {}",
          result.run_id, recorded.error().message);
      if (!result.record_error) result.record_error = recorded.error().message;
    }
    keep_until_recorded(std::move(*journal), std::move(linked));
  } else if (journal) {
    (void)journal->settle(files);
  }
  if (kLog.logger().should_log(spdlog::level::debug)) {
    kLog.debug("dedupe result: {}", log_text(result));
  }
  return result;
}

}  // namespace twinsift::commands
