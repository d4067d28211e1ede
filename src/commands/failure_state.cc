#include "commands/failure_state.h"

#include <array>
#include <cstddef>
#include <string>

#include "platform/parent_folder.h"
#include "scanner/hashing/hasher.h"

namespace twinsift::commands {
namespace {

constexpr std::string_view kTag = "fs1";
constexpr std::size_t kDigits = 32;

char scope_letter(FailureScope scope) {
  switch (scope) {
    case FailureScope::kFiles:
      return 'f';
    case FailureScope::kFilesAndFolder:
      return 'd';
    case FailureScope::kFilesAndMounts:
      break;
  }
  return 'm';
}

std::optional<FailureScope> scope_of_letter(char letter) {
  if (letter == 'f') return FailureScope::kFiles;
  if (letter == 'd') return FailureScope::kFilesAndFolder;
  if (letter == 'm') return FailureScope::kFilesAndMounts;
  return std::nullopt;
}

// Fixed-width little-endian words, so that no two sequences of figures feed the same bytes.
class Digest {
 public:
  void number(std::uint64_t value) {
    std::array<std::byte, 8> bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<std::byte>((value >> (8 * i)) & 0xff);
    }
    scanner::metro_update(state_, std::span<const std::byte>(bytes));
  }
  void signed_number(std::int64_t value) { number(static_cast<std::uint64_t>(value)); }
  void text(std::string_view value) {
    number(value.size());
    scanner::metro_update(state_, value);
  }
  // Who the file is and everything that moves when it, its owner or its permissions change.
  void file(const platform::FileStatus& status) {
    number(status.device);
    number(status.inode);
    number(status.len);
    signed_number(status.modified_ns);
    signed_number(status.changed_ns);
    number(status.mode);
    number(status.owner);
    number(status.group);
  }
  // A folder's length and modification time move with every entry made in it; its change time
  // does too, and also with chmod and chown, which are what matter here.
  void folder(const platform::FileStatus& status) {
    number(status.device);
    number(status.inode);
    number(status.mode);
    number(status.owner);
    number(status.group);
    signed_number(status.changed_ns);
  }
  std::string hex() const { return scanner::hash_to_hex(scanner::metro_finish(state_)); }

 private:
  scanner::MetroState state_ = scanner::metro_new();
};

bool is_hex_digits(std::string_view text) {
  for (char ch : text) {
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  }
  return true;
}

// The scope of a text of this form; nothing for any other text.
std::optional<FailureScope> parse(std::string_view state) {
  if (state.size() != kTag.size() + 3 + kDigits || !state.starts_with(kTag)) return std::nullopt;
  std::string_view rest = state.substr(kTag.size());
  if (rest[0] != ':' || rest[2] != ':' || !is_hex_digits(rest.substr(3))) return std::nullopt;
  return scope_of_letter(rest[1]);
}

}  // namespace

std::optional<FailureScope> recurring_scope(DedupeReason reason, const Error* cause) {
  const ErrorKind kind = cause != nullptr ? cause->kind() : ErrorKind::kOther;
  switch (reason) {
    // The copy's owner, group, permission bits, access list or user attributes are not the kept
    // copy's; stays so until one of the two files is changed (setxattr moves the change time).
    case DedupeReason::kOwnersDiffer:
    case DedupeReason::kPermissionsDiffer:
    case DedupeReason::kAttributesDiffer:
    case DedupeReason::kCopyReadOnly:
    // Immutable or append-only until root clears the flag, which moves the change time.
    case DedupeReason::kProtected:
      return FailureScope::kFiles;
    // No link reaches from one drive, or one mount, to another while both files stay where they
    // are and the mounts that part them stay.
    case DedupeReason::kOtherFileSystem:
      return FailureScope::kFilesAndMounts;
    // The folder or the copy itself (immutable, a sticky folder) refuses the move aside. A drive
    // mounted read-only is not counted: mounted again writable, it changes none of the files'
    // figures, and the failure would stay remembered after it has passed.
    case DedupeReason::kBackupRefused:
      if (kind == ErrorKind::kPermissionDenied) {
        return FailureScope::kFilesAndFolder;
      }
      return std::nullopt;
    // The system refuses this link for good: not this user's to link, a kept copy with all the
    // names it may have, another file system or mount. (A read-only drive is left out, as above.)
    case DedupeReason::kLinkFailed:
      if (kind == ErrorKind::kPermissionDenied || kind == ErrorKind::kTooManyLinks) {
        return FailureScope::kFiles;
      }
      if (kind == ErrorKind::kCrossDevice) return FailureScope::kFilesAndMounts;
      return std::nullopt;
    // No lease can be taken on the copy at all (its file system has none, or it is not this
    // user's), as opposed to one refused because the copy is open right now.
    case DedupeReason::kInUseUnchecked:
      if (cause != nullptr &&
          (platform::lease_refusal(*cause) == platform::LeaseRefusal::kUnsupported ||
           kind == ErrorKind::kPermissionDenied)) {
        return FailureScope::kFiles;
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<std::string> failure_state(FailureScope scope, std::string_view original,
                                         std::string_view path, platform::FileOperations& files) {
  const Result<platform::FileStatus> kept = files.status(original);
  const Result<platform::FileStatus> copy = files.status(path);
  if (!kept || !copy) return std::nullopt;
  Digest digest;
  digest.text(original);
  digest.text(path);
  digest.file(*kept);
  digest.file(*copy);
  if (scope == FailureScope::kFilesAndFolder) {
    // The folder the copy is really in, where it would be moved aside.
    const Result<std::string> resolved = files.resolve(path);
    if (!resolved) return std::nullopt;
    const Result<platform::FileStatus> folder = files.status(platform::parent_folder(*resolved));
    if (!folder) return std::nullopt;
    digest.folder(*folder);
  }
  if (scope == FailureScope::kFilesAndMounts) {
    const Result<platform::FileMount> kept_mount = files.mount_of(original);
    const Result<platform::FileMount> copy_mount = files.mount_of(path);
    if (!kept_mount || !copy_mount) return std::nullopt;
    // Whether they are apart, not which mounts they are: a bind mount made again at the same
    // place (a new mount number) parts the files as before.
    digest.number(platform::same_mount(*kept_mount, *copy_mount) ? 1 : 0);
  }
  std::string state(kTag);
  state.push_back(':');
  state.push_back(scope_letter(scope));
  state.push_back(':');
  state.append(digest.hex());
  return state;
}

bool failure_standing(std::string_view state, std::string_view original, std::string_view path,
                      platform::FileOperations& files) {
  const std::optional<FailureScope> scope = parse(state);
  if (!scope) return false;
  const std::optional<std::string> now = failure_state(*scope, original, path, files);
  return now && *now == state;
}

}  // namespace twinsift::commands
