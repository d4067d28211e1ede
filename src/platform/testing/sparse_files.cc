/*
 * Makes files with holes for tests and finds where their data lies. make_sparse_file sets the
 * length first, which allocates nothing, then writes only the given pieces; next_data asks the
 * file system for the next data with SEEK_DATA.
 */
#include "platform/testing/sparse_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"
#include "platform/owned_fd.h"

namespace twinsift::platform::testing {

Result<void> make_sparse_file(std::string_view path, std::uint64_t len,
                              const std::vector<DataPiece>& pieces) {
  // O_EXCL makes the call fail when `path` already exists.
  const OwnedFd file(
      ::open(std::string(path).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
  if (file.get() < 0) return last_os_error();
  if (ftruncate(file.get(), static_cast<off_t>(len)) != 0) return last_os_error();
  for (const DataPiece& piece : pieces) {
    // pwrite may write fewer bytes than asked, so the loop goes on from where it stopped. A piece
    // that ends past `len` makes the file longer.
    for (std::size_t written = 0; written < piece.bytes.size();) {
      const ssize_t count =
          pwrite(file.get(), piece.bytes.data() + written, piece.bytes.size() - written,
                 static_cast<off_t>(piece.offset + written));
      if (count < 0) return last_os_error();
      written += static_cast<std::size_t>(count);
    }
  }
  return {};
}

Result<std::optional<std::uint64_t>> next_data(std::string_view path, std::uint64_t offset) {
  const OwnedFd file(::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return last_os_error();
  const off_t found = lseek(file.get(), static_cast<off_t>(offset), SEEK_DATA);
  if (found >= 0) return std::optional<std::uint64_t>(static_cast<std::uint64_t>(found));
  // ENXIO: no data at or after `offset`, an offset at or past the end included.
  if (errno == ENXIO) return std::optional<std::uint64_t>();
  // EINVAL is left, as from a file system without SEEK_DATA. Then the whole file counts as data:
  // with size 100, offset 40 answers 40 and offset 100 answers nothing.
  if (errno != EINVAL) return last_os_error();
  struct stat info {};
  if (fstat(file.get(), &info) != 0) return last_os_error();
  if (offset < static_cast<std::uint64_t>(info.st_size))
    return std::optional<std::uint64_t>(offset);
  return std::optional<std::uint64_t>();
}

Result<std::uint64_t> allocation_block_size(std::string_view path) {
  struct stat info {};
  if (::stat(std::string(path).c_str(), &info) != 0) return last_os_error();
  // st_blksize is the size the file system prefers for I/O.
  return static_cast<std::uint64_t>(info.st_blksize);
}

}  // namespace twinsift::platform::testing
