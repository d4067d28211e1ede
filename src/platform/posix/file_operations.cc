#include "platform/file_operations.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/file_reader.h"
#include "platform/os_error.h"
#include "platform/owned_fd.h"
#include "platform/parent_folder.h"
#include "platform/posix/copy_contents.h"
#include "platform/posix/move_by_link.h"
#include "platform/posix/os_path.h"
#include "platform/posix/stat_conversion.h"

namespace twinsift::platform {
namespace {

constexpr std::size_t kBlockSize = 65536;

struct AclFree {
  void operator()(std::remove_pointer_t<acl_t>* acl) const { acl_free(acl); }
};
using OwnedAcl = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

int rename_without_replacing(const char* from, const char* to) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
  constexpr unsigned kRenameNoReplace = 1;
  return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, kRenameNoReplace));
#endif
}

// Opens a regular file for reading; a pipe is refused without waiting for a writer.
Result<OwnedFd> open_regular_source(const std::string& path, struct stat& info) {
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return last_os_error();
  if (fstat(fd.get(), &info) != 0) return last_os_error();
  if (S_ISDIR(info.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(info.st_mode)) return plain_error("Not a regular file");
  return fd;
}

// The file a copy is written into. Where the file system allows, it has no name until it is
// complete and on disk, so a crash at any moment leaves nothing half-written at the target;
// elsewhere it is created at the target at once (never replacing anything) and removed again
// when the copy fails.
class CopyTarget {
 public:
  static Result<CopyTarget> create(const std::string& path) {
    // An early answer for the common case; publish() is what guarantees nothing is replaced.
    struct stat existing {};
    if (lstat(path.c_str(), &existing) == 0) return os_error(EEXIST);

    if (access("/proc/self/fd", X_OK) == 0) {
      OwnedFd unnamed(::open(std::string(parent_folder(path)).c_str(),
                             O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR));
      if (unnamed.valid()) return made(path, std::move(unnamed), /*named=*/false);
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return last_os_error();
    }
    OwnedFd named(::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY,
                         S_IRUSR | S_IWUSR));
    if (!named.valid()) return last_os_error();
    Result<CopyTarget> target = made(path, std::move(named), /*named=*/true);
    if (!target) (void)unlink(path.c_str());  // just made by O_EXCL, so it is ours
    return target;
  }

  CopyTarget(CopyTarget&& other) noexcept
      : path_(std::move(other.path_)),
        fd_(std::move(other.fd_)),
        named_(std::exchange(other.named_, false)),
        device_(other.device_),
        inode_(other.inode_),
        published_(other.published_) {}
  CopyTarget& operator=(CopyTarget&&) = delete;
  ~CopyTarget() {
    if (!published_) discard();
  }

  int fd() const { return fd_.get(); }

  // Makes the finished file appear at the path and its name durable.
  Result<void> publish() {
    if (!named_) {
      const std::string handle_path = "/proc/self/fd/" + std::to_string(fd_.get());
      if (linkat(AT_FDCWD, handle_path.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return last_os_error();
      }
      named_ = true;
    }
    if (Result<void> synced = sync_folder(); !synced) return synced;
    if (Result<void> closed = fd_.close(); !closed) return closed;
    published_ = true;
    return {};
  }

 private:
  CopyTarget(std::string path, OwnedFd fd, bool named, const struct stat& identity)
      : path_(std::move(path)),
        fd_(std::move(fd)),
        named_(named),
        device_(identity.st_dev),
        inode_(identity.st_ino) {}

  static Result<CopyTarget> made(const std::string& path, OwnedFd fd, bool named) {
    struct stat identity {};
    if (fstat(fd.get(), &identity) != 0) return last_os_error();
    return CopyTarget(path, std::move(fd), named, identity);
  }

  Result<void> sync_folder() const {
    // Best effort where the folder cannot be opened for reading (write and search rights are
    // enough to create a file in it); a file system that cannot sync folders says EINVAL.
    OwnedFd folder(
        ::open(std::string(parent_folder(path_)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return {};
    if (fsync(folder.get()) != 0 && errno != EINVAL) return last_os_error();
    return {};
  }

  // Removes the name only while it still leads to the file made here: something another program
  // put at the path in the meantime is never deleted.
  void discard() {
    if (!named_) return;
    struct stat at_path {};
    if (lstat(path_.c_str(), &at_path) == 0 && at_path.st_dev == device_ &&
        at_path.st_ino == inode_) {
      (void)unlink(path_.c_str());
    }
  }

  std::string path_;
  OwnedFd fd_;
  bool named_;
  dev_t device_;
  ino_t inode_;
  bool published_ = false;
};

class DescriptorHeldFile final : public HeldFile {
 public:
  explicit DescriptorHeldFile(OwnedFd fd) : fd_(std::move(fd)) {}
  Result<FileStatus> status() override {
    struct stat info {};
    if (fstat(fd_.get(), &info) != 0) return last_os_error();
    return status_from_stat(info);
  }

 private:
  OwnedFd fd_;
};

class NativeFileOperations final : public FileOperations {
 public:
  Result<std::string> resolve(std::string_view path) override {
    const Result<std::string> text = os_path(path);
    if (!text) return text.error();
    // The name the kernel keeps for an open handle is the final path: three system calls, where
    // resolving name by name costs one per component.
    Result<std::string> final_path = std::string();
    {
      const OwnedFd handle(::open(text->c_str(), O_PATH | O_CLOEXEC));
      if (!handle.valid()) return last_os_error();
      final_path = read_link("/proc/self/fd/" + std::to_string(handle.get()));
    }
    // Without /proc, or for a name the kernel marks as deleted, resolve name by name instead.
    if (!final_path || final_path->empty() || final_path->front() != '/' ||
        final_path->ends_with(" (deleted)")) {
      return canonical_path(*text);
    }
    return final_path;
  }

  Result<FileStatus> status(std::string_view path) override { return file_status(path, true); }

  Result<FileStatus> entry_status(std::string_view path) override {
    return file_status(path, false);
  }

  Result<std::unique_ptr<HeldFile>> hold(std::string_view path) override {
    const Result<std::string> text = os_path(path);
    if (!text) return text.error();
    // O_PATH needs no right to read the file and never blocks on a pipe.
    OwnedFd fd(::open(text->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return last_os_error();
    return std::unique_ptr<HeldFile>(std::make_unique<DescriptorHeldFile>(std::move(fd)));
  }

  Result<std::uint32_t> owner(std::string_view path) override {
    Result<FileStatus> found = file_status(path, true);
    if (!found) return found.error();
    return found->owner;
  }

  Result<void> rename_no_replace(std::string_view from, std::string_view to) override {
    const Result<std::string> from_text = os_path(from);
    if (!from_text) return from_text.error();
    const Result<std::string> to_text = os_path(to);
    if (!to_text) return to_text.error();
    if (rename_without_replacing(from_text->c_str(), to_text->c_str()) == 0) return {};
    // EINVAL: the file system does not know the flag; ENOSYS: the kernel does not.
    if (errno != EINVAL && errno != ENOSYS) return last_os_error();
    return move_by_link_then_unlink(*from_text, *to_text);
  }

  Result<void> hard_link(std::string_view existing, std::string_view link) override {
    const Result<std::string> existing_text = os_path(existing);
    if (!existing_text) return existing_text.error();
    const Result<std::string> link_text = os_path(link);
    if (!link_text) return link_text.error();
    if (::link(existing_text->c_str(), link_text->c_str()) != 0) return last_os_error();
    return {};
  }

  Result<void> remove(std::string_view path) override {
    const Result<std::string> text = os_path(path);
    if (!text) return text.error();
    if (::unlink(text->c_str()) != 0) return last_os_error();
    return {};
  }

  Result<void> copy_file(std::string_view from, std::string_view to) override {
    const Result<std::string> from_text = os_path(from);
    if (!from_text) return from_text.error();
    const Result<std::string> to_text = os_path(to);
    if (!to_text) return to_text.error();
    struct stat info {};
    Result<OwnedFd> source = open_regular_source(*from_text, info);
    if (!source) return source.error();
    Result<CopyTarget> target = CopyTarget::create(*to_text);
    if (!target) return target.error();

    const int fd = target->fd();
    if (Result<void> copied = copy_contents(source->get(), fd); !copied) return copied;
    if (fchmod(fd, info.st_mode & 07777) != 0) return last_os_error();
    const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    if (futimens(fd, times) != 0) return last_os_error();
    // On disk before the name appears: a restore must never leave a short file behind a name
    // after a power loss.
    if (fsync(fd) != 0) return last_os_error();
    return target->publish();
  }

  Result<bool> same_content(std::string_view a, std::string_view b) override {
    const Result<std::string> a_text = os_path(a);
    if (!a_text) return a_text.error();
    const Result<std::string> b_text = os_path(b);
    if (!b_text) return b_text.error();
    Result<FileReader> first = FileReader::open(*a_text);
    if (!first) return first.error();
    Result<FileReader> second = FileReader::open(*b_text);
    if (!second) return second.error();
    if (first->size_at_open() != second->size_at_open()) return false;

    // Reused by every comparison on this thread: no allocation and no clearing per call.
    thread_local std::vector<std::byte> first_block(kBlockSize);
    thread_local std::vector<std::byte> second_block(kBlockSize);
    const std::uint64_t size = first->size_at_open();
    for (std::uint64_t offset = 0; offset < size;) {
      const std::size_t wanted =
          static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, size - offset));
      Result<std::size_t> first_count =
          read_block(*first, offset, std::span(first_block).first(wanted));
      if (!first_count) return first_count.error();
      Result<std::size_t> second_count =
          read_block(*second, offset, std::span(second_block).first(wanted));
      if (!second_count) return second_count.error();
      // Unequal counts, or an early end: a file changed length while it was read.
      if (*first_count != *second_count || *first_count == 0) return false;
      if (std::memcmp(first_block.data(), second_block.data(), *first_count) != 0) return false;
      offset += *first_count;
    }
    return true;
  }

  Result<FileSecurity> security(std::string_view path) override {
    const Result<std::string> text = os_path(path);
    if (!text) return text.error();
    struct stat info {};
    if (::stat(text->c_str(), &info) != 0) return last_os_error();
    Result<std::vector<std::uint8_t>> acl = access_acl(*text);
    if (!acl) return acl.error();
    return FileSecurity{info.st_uid, info.st_gid, info.st_mode & 07777, std::move(*acl)};
  }

  Result<std::vector<std::uint8_t>> access_acl(std::string_view path) override {
    const Result<std::string> text = os_path(path);
    if (!text) return text.error();
    OwnedAcl acl(acl_get_file(text->c_str(), ACL_TYPE_ACCESS));
    if (!acl) {
      if (errno == EOPNOTSUPP) return std::vector<std::uint8_t>{};  // no access lists here
      return last_os_error();
    }
    const int equivalence = acl_equiv_mode(acl.get(), nullptr);
    if (equivalence < 0) return last_os_error();
    if (equivalence == 0) return std::vector<std::uint8_t>{};
    const ssize_t size = acl_size(acl.get());
    if (size < 0) return last_os_error();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (acl_copy_ext(bytes.data(), acl.get(), size) < 0) return last_os_error();
    return bytes;
  }

  Result<void> set_owner(std::string_view path, std::uint32_t owner, std::uint32_t group) override {
    const Result<std::string> text = os_path(path);
    if (!text) return text.error();
    if (::chown(text->c_str(), owner, group) != 0) return last_os_error();
    return {};
  }

  Result<void> set_mode(std::string_view path, std::uint32_t mode) override {
    const Result<std::string> text = os_path(path);
    if (!text) return text.error();
    if (::chmod(text->c_str(), static_cast<mode_t>(mode & 07777)) != 0) return last_os_error();
    return {};
  }

  // By path rather than through an open file: the owner may set the list of a file it has no
  // right to read.
  Result<void> set_access_acl(std::string_view path,
                              const std::vector<std::uint8_t>& acl) override {
    const Result<std::string> text = os_path(path);
    if (!text) return text.error();
    if (acl.empty()) return drop_extended_entries(*text);
    if (!has_own_length(acl)) return os_error(EINVAL);
    OwnedAcl wanted(acl_copy_int(acl.data()));
    if (!wanted) return last_os_error();
    if (acl_valid(wanted.get()) != 0) return last_os_error();
    if (acl_set_file(text->c_str(), ACL_TYPE_ACCESS, wanted.get()) != 0) return last_os_error();
    return {};
  }

 private:
  // libacl's external form starts with its own total length, which acl_copy_int trusts; a
  // damaged or cut list would otherwise be read past its end.
  static bool has_own_length(const std::vector<std::uint8_t>& acl) {
    std::size_t length = 0;
    if (acl.size() < sizeof length) return false;
    std::memcpy(&length, acl.data(), sizeof length);
    return length == acl.size();
  }

  // Fills `block` unless the file ends first; answers the count read.
  static Result<std::size_t> read_block(const FileReader& file, std::uint64_t offset,
                                        std::span<std::byte> block) {
    std::size_t filled = 0;
    while (filled < block.size()) {
      Result<std::size_t> count = file.read_at(offset + filled, block.subspan(filled));
      if (!count) return count.error();
      if (*count == 0) break;
      filled += *count;
    }
    return filled;
  }

  // An empty list means "nothing beyond the permission bits". A new file may have inherited
  // entries from its folder's default list; they go, and the group bits (which then act as the
  // list's mask) become the group's own rights again.
  static Result<void> drop_extended_entries(const std::string& path) {
    OwnedAcl current(acl_get_file(path.c_str(), ACL_TYPE_ACCESS));
    if (!current) {
      if (errno == EOPNOTSUPP) return {};
      return last_os_error();
    }
    const int equivalence = acl_equiv_mode(current.get(), nullptr);
    if (equivalence < 0) return last_os_error();
    if (equivalence == 0) return {};
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return last_os_error();
    OwnedAcl plain(acl_from_mode(info.st_mode));
    if (!plain) return last_os_error();
    if (acl_set_file(path.c_str(), ACL_TYPE_ACCESS, plain.get()) != 0) return last_os_error();
    return {};
  }
};

}  // namespace

FileOperations& native_file_operations() {
  static NativeFileOperations operations;
  return operations;
}

}  // namespace twinsift::platform
