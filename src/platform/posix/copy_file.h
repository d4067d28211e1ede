// Copying a regular file to a new path for FileOperations::copy_file (file_operations.h): the
// new file gets the content (holes kept), owner, group, permission bits, access list, user
// attributes and modification time of the source, all through its own descriptor before it has
// a name, is on disk before its name appears, and never replaces anything at the target. Where
// the file system has unnamed files the copy has no name until it is complete, so a crash leaves
// nothing at the target; elsewhere a failed copy removes what it made.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/owned_fd.h"
#include "platform/posix/path_anchor.h"
#include "platform/result.h"

namespace twinsift::platform {

// `source` is the source opened for reading (O_NONBLOCK, so that a pipe did not wait); anything
// but a regular file is refused. `to` names the new file; it must outlive the call.
// `modified_ns` replaces the source's modification time where given.
Result<void> copy_regular_file(OwnedFd source, const PathAnchor& to,
                               std::optional<std::int64_t> modified_ns);

}  // namespace twinsift::platform
