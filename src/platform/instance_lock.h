// A mark that one running program uses a folder: the exclusive advisory lock (flock) of a file in
// that folder, held while the value lives and released by the system when the holder's process
// ends in any way, kill -9 included. Child processes never inherit it, so a helper process that
// outlives a killed holder does not keep the folder taken.
//
// The file stays after its holder is gone: removing it would let a later taker lock a new file
// of that name while an earlier holder still holds the old one, and both would go ahead.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/owned_fd.h"
#include "platform/result.h"

namespace twinsift::platform {

class InstanceLock {
 public:
  // Opens the regular file `path`, making it (private to the user, empty) when missing, and
  // takes its lock without waiting. Nothing when another open file holds it. A link at `path`
  // is refused; the folder must exist. Nothing is written to the file.
  static Result<std::optional<InstanceLock>> try_take(std::string_view path);

  const std::string& path() const { return path_; }

 private:
  InstanceLock(OwnedFd handle, std::string path)
      : handle_(std::move(handle)), path_(std::move(path)) {}

  OwnedFd handle_;
  std::string path_;
};

}  // namespace twinsift::platform
