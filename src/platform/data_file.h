// Small files the program keeps whole for the user (such as the page's stored state): read at
// once, and replaced at once so that a crash or power loss at any moment leaves either the old
// content or the new one at the name, never a part of either. A caller that changes such a file
// in place instead (platform/patchable_file.h) knows it by its identity, which the read and the
// replacement give.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace twinsift::platform {

// Which file a name holds and whether it changed: the same device, inode, size and modification
// time mean the same bytes, as far as the system can tell without reading them.
struct DataFileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // nanoseconds since 1970 (UTC)

  friend bool operator==(const DataFileIdentity&, const DataFileIdentity&) = default;
};

// The whole content of the regular file `path`. A link at the name is refused with ELOOP's error
// (the name itself must be the file), anything else than a regular file with an Error of code 0;
// a missing file fails with an error that .kind() == ErrorKind::kNotFound recognises.
// `identity`, when given, gets the identity of the file read, as it was when the read ended.
Result<std::string> read_data_file(std::string_view path, DataFileIdentity* identity = nullptr);

// Writes `content` to `path` as a file of its own, private to the user: made, or emptied first
// when one is there (a link at the name is refused, never followed), synced, and its folder
// synced, so that it is durable once this answers. Not atomic: a crash meanwhile may leave any
// part of it, so its reader must be able to tell a whole one (a checksum).
Result<void> write_synced_data_file(std::string_view path, std::string_view content);

// Removes the file at `path` (a link itself, never its target) and syncs its folder, so that it
// stays gone after a power loss; answers false when there was none.
Result<bool> remove_data_file(std::string_view path);

// The steps of a replacement, in their order.
enum class ReplaceStep : std::uint8_t {
  kCreate,      // a new file of a unique name next to `path`, private to the user
  kWrite,       // all of the content into it
  kSync,        // its content made durable
  kRename,      // moved over `path`, atomically
  kSyncFolder,  // the folder synced, so that the new name survives a power loss
};

// For tests: asked before each step; a failure makes that step fail with its error as if the
// system had answered it. Everyday callers pass none.
using ReplaceFault = std::function<Result<void>(ReplaceStep)>;

// Puts `content` at `path` (in an existing folder) in place of whatever file is there. Until the
// rename, a failure removes the new file and leaves `path` as it was; a failure at the folder's
// sync comes after the new content took the name, which then may or may not survive a power
// loss. A process killed meanwhile may leave the new file behind under its unique name, which
// starts with `path` followed by ".tmp-". `written`, when given, gets the new file's identity.
Result<void> replace_data_file(std::string_view path, std::string_view content,
                               const ReplaceFault& fault = {}, DataFileIdentity* written = nullptr);

}  // namespace twinsift::platform
