/*
 * Reads and writes POSIX access control lists through libacl, converting between the short text
 * form and the library's acl_t objects, which are owned by unique_ptrs that free them with
 * acl_free.
 */
#include "platform/testing/access_control_lists.h"

#include <acl/libacl.h>
#include <sys/acl.h>

#include <memory>
#include <string>
#include <type_traits>

#include "platform/os_error.h"

namespace twinsift::platform::testing {
namespace {

// Deleter for everything libacl allocates here, both the lists and the text that acl_to_any_text
// returns.
struct AclFree {
  void operator()(void* object) const { acl_free(object); }
};
using OwnedAcl = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

// The text is parsed first, so malformed text fails before the file is touched.
Result<void> set_acl_text(std::string_view path, acl_type_t type, std::string_view text) {
  OwnedAcl acl(acl_from_text(std::string(text).c_str()));
  if (!acl) return last_os_error();
  if (acl_set_file(std::string(path).c_str(), type, acl.get()) != 0) return last_os_error();
  return {};
}

}  // namespace

Result<void> set_file_acl_text(std::string_view path, std::string_view text) {
  return set_acl_text(path, ACL_TYPE_ACCESS, text);
}

Result<void> set_default_acl_text(std::string_view folder, std::string_view text) {
  return set_acl_text(folder, ACL_TYPE_DEFAULT, text);
}

Result<std::string> file_acl_text(std::string_view path) {
  OwnedAcl acl(acl_get_file(std::string(path).c_str(), ACL_TYPE_ACCESS));
  if (!acl) return last_os_error();
  // The comma separator and numeric ids give the one-line form the header shows.
  std::unique_ptr<char, AclFree> text(acl_to_any_text(acl.get(), nullptr, ',', TEXT_NUMERIC_IDS));
  if (!text) return last_os_error();
  return std::string(text.get());
}

}  // namespace twinsift::platform::testing
