#include "platform/posix/volume_id.h"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/os_error.h"

namespace twinsift::platform::posix {
namespace {

// The kernel's struct fsuuid2 and its request, for headers older than the call (Debian 12's).
struct FileSystemUuid {
  std::uint8_t len;
  std::uint8_t uuid[16];
};
constexpr unsigned long kGetFileSystemUuid = _IOR(0x15, 0, FileSystemUuid);

// File systems whose statfs id is their device number, which changes with the device.
constexpr long kXfsMagic = 0x58465342;

std::string hex_of(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  text.reserve(count * 2);
  for (std::size_t at = 0; at < count; ++at) text += fmt::format("{:02x}", bytes[at]);
  return text;
}

}  // namespace

Result<std::string> volume_id_of(int fd) {
  FileSystemUuid uuid{};
  if (::ioctl(fd, kGetFileSystemUuid, &uuid) == 0 && uuid.len > 0 &&
      uuid.len <= sizeof(uuid.uuid)) {
    return "uuid:" + hex_of(uuid.uuid, uuid.len);
  }
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return last_os_error();
  if (info.f_type == kXfsMagic) return std::string();
  std::uint8_t id[sizeof(info.f_fsid)];
  std::memcpy(id, &info.f_fsid, sizeof(id));
  bool any = false;
  for (const std::uint8_t byte : id) any = any || byte != 0;
  if (!any) return std::string();  // FUSE and others that give none
  return "fsid:" + hex_of(id, sizeof(id));
}

}  // namespace twinsift::platform::posix
