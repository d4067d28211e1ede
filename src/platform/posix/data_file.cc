/*
 * Reads, writes, removes and replaces small data files named through os_path. Every change is
 * fsynced and then the parent folder is synced, so that it survives a crash. replace_data_file
 * writes a uniquely named sibling, syncs it, renames it over the target and syncs the folder;
 * PendingFile unlinks the sibling on any early return. A fault hook can stop the replacement
 * before each step.
 */
#include "platform/data_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/os_error.h"
#include "platform/owned_fd.h"
#include "platform/parent_folder.h"
#include "platform/posix/os_path.h"
#include "platform/posix/stat_conversion.h"
#include "platform/posix/write_all.h"
#include "platform/sync_directory.h"

namespace twinsift::platform {
namespace {

// The new file until it has taken its target's name: removed when the replacement fails.
class PendingFile {
 public:
  explicit PendingFile(std::string name) : name_(std::move(name)) {}
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() {
    // An empty name marks a file that has already been published, so the destructor leaves the
    // target alone.
    if (!name_.empty()) ::unlink(name_.c_str());
  }
  const std::string& name() const { return name_; }
  void published() { name_.clear(); }

 private:
  std::string name_;
};

}  // namespace

Result<std::string> read_data_file(std::string_view path, DataFileIdentity* identity) {
  Result<std::string> name = os_path(path);
  if (!name) return name.error();
  // Without O_NONBLOCK a pipe at the name would wait for a writer before fstat could refuse it.
  OwnedFd file(::open(name->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
  if (file.get() < 0) return last_os_error();
  struct stat info {};
  if (fstat(file.get(), &info) != 0) return last_os_error();
  if (!S_ISREG(info.st_mode)) return plain_error("Not a regular file");
  std::string content;
  // st_size only sizes the reservation. Reading goes on to end of file, so a file that grew or
  // shrank since the fstat is still read whole.
  content.reserve(static_cast<std::size_t>(info.st_size));
  std::vector<char> buffer(65536);
  for (;;) {
    const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (count == 0) {
      if (identity != nullptr) {
        // The identity is taken after the last read, so it describes the file as it was at end of
        // file rather than at open.
        if (fstat(file.get(), &info) != 0) return last_os_error();
        *identity = identity_from_stat(info);
      }
      return content;
    }
    content.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

Result<void> write_synced_data_file(std::string_view path, std::string_view content) {
  Result<std::string> name = os_path(path);
  if (!name) return name.error();
  OwnedFd file(::open(name->c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600));
  if (file.get() < 0) return last_os_error();
  if (Result<void> written = write_all(file.get(), content); !written) return written;
  if (fsync(file.get()) != 0) return last_os_error();
  if (Result<void> closed = file.close(); !closed) return closed;
  // Syncing the parent makes the created or truncated entry durable, not just its bytes.
  return sync_directory(parent_folder(*name));
}

Result<bool> remove_data_file(std::string_view path) {
  Result<std::string> name = os_path(path);
  if (!name) return name.error();
  if (::unlink(name->c_str()) != 0) {
    // A file that is already gone reports false rather than an error, so removing it twice is
    // harmless.
    if (errno == ENOENT) return false;
    return last_os_error();
  }
  if (Result<void> synced = sync_directory(parent_folder(*name)); !synced) return synced.error();
  return true;
}

Result<void> replace_data_file(std::string_view path, std::string_view content,
                               const ReplaceFault& fault, DataFileIdentity* written) {
  const auto injected = [&](ReplaceStep step) -> Result<void> {
    // With no hook every step proceeds. A hook that returns an error stops the replacement at that
    // step, and PendingFile then removes any temporary file.
    return fault ? fault(step) : Result<void>();
  };
  Result<std::string> target = os_path(path);
  if (!target) return target.error();

  if (Result<void> step = injected(ReplaceStep::kCreate); !step) return step;
  std::string pattern = *target + ".tmp-XXXXXX";
  // mkostemp rewrites the XXXXXX in place, so afterwards pattern holds the created name, for
  // example data.json.tmp-ab12Cd.
  OwnedFd file(mkostemp(pattern.data(), O_CLOEXEC));  // 0600, a name nobody else has
  if (file.get() < 0) return last_os_error();
  PendingFile pending(pattern);

  if (Result<void> step = injected(ReplaceStep::kWrite); !step) return step;
  if (Result<void> written = write_all(file.get(), content); !written) return written;
  if (Result<void> step = injected(ReplaceStep::kSync); !step) return step;
  if (fsync(file.get()) != 0) return last_os_error();
  if (written != nullptr) {
    // A rename keeps the modification time: this is the identity the name will show.
    struct stat info {};
    if (fstat(file.get(), &info) != 0) return last_os_error();
    *written = identity_from_stat(info);
  }
  if (Result<void> closed = file.close(); !closed) return closed;

  if (Result<void> step = injected(ReplaceStep::kRename); !step) return step;
  if (::rename(pending.name().c_str(), target->c_str()) != 0) return last_os_error();
  // After the rename the temporary name refers to nothing; clearing it stops the destructor's
  // unlink.
  pending.published();

  if (Result<void> step = injected(ReplaceStep::kSyncFolder); !step) return step;
  return sync_directory(parent_folder(*target));
}

}  // namespace twinsift::platform
