#include "platform/posix/access_lists.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <type_traits>

#include "platform/os_error.h"

namespace twinsift::platform {
namespace {

struct AclFree {
  void operator()(std::remove_pointer_t<acl_t>* acl) const { acl_free(acl); }
};
using OwnedAcl = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

// libacl's external form starts with its own total length, which acl_copy_int trusts; a
// damaged or cut list would otherwise be read past its end.
bool has_own_length(const std::vector<std::uint8_t>& acl) {
  std::size_t length = 0;
  if (acl.size() < sizeof length) return false;
  std::memcpy(&length, acl.data(), sizeof length);
  return length == acl.size();
}

// An empty list means "nothing beyond the permission bits". A new file may have inherited
// entries from its folder's default list; they go, and the group bits (which then act as the
// list's mask) become the group's own rights again.
Result<void> drop_extended_entries(int fd) {
  OwnedAcl current(acl_get_fd(fd));
  if (!current) {
    if (errno == EOPNOTSUPP) return {};
    return last_os_error();
  }
  const int equivalence = acl_equiv_mode(current.get(), nullptr);
  if (equivalence < 0) return last_os_error();
  if (equivalence == 0) return {};
  struct stat info {};
  if (fstat(fd, &info) != 0) return last_os_error();
  OwnedAcl plain(acl_from_mode(info.st_mode));
  if (!plain) return last_os_error();
  if (acl_set_fd(fd, plain.get()) != 0) return last_os_error();
  return {};
}

// The list beyond the permission bits in its external form; none for a list the bits say all of.
Result<std::vector<std::uint8_t>> external_form(acl_t acl) {
  const int equivalence = acl_equiv_mode(acl, nullptr);
  if (equivalence < 0) return last_os_error();
  if (equivalence == 0) return std::vector<std::uint8_t>{};
  const ssize_t size = acl_size(acl);
  if (size < 0) return last_os_error();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (acl_copy_ext(bytes.data(), acl, size) < 0) return last_os_error();
  return bytes;
}

}  // namespace

Result<std::vector<std::uint8_t>> read_access_acl(const std::string& path) {
  OwnedAcl acl(acl_get_file(path.c_str(), ACL_TYPE_ACCESS));
  if (!acl) {
    if (errno == EOPNOTSUPP) return std::vector<std::uint8_t>{};  // no access lists here
    return last_os_error();
  }
  return external_form(acl.get());
}

Result<std::vector<std::uint8_t>> read_access_acl(int fd) {
  OwnedAcl acl(acl_get_fd(fd));
  if (!acl) {
    if (errno == EOPNOTSUPP) return std::vector<std::uint8_t>{};
    return last_os_error();
  }
  return external_form(acl.get());
}

Result<void> write_access_acl(int fd, const std::vector<std::uint8_t>& acl) {
  if (acl.empty()) return drop_extended_entries(fd);
  if (!has_own_length(acl)) return os_error(EINVAL);
  OwnedAcl wanted(acl_copy_int(acl.data()));
  if (!wanted) return last_os_error();
  if (acl_valid(wanted.get()) != 0) return last_os_error();
  if (acl_set_fd(fd, wanted.get()) != 0) return last_os_error();
  return {};
}

}  // namespace twinsift::platform
