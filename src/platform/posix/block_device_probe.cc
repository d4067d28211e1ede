#include "platform/posix/block_device_probe.h"

#include <blkid.h>

#include <memory>

namespace twinsift::platform::posix {
namespace {

struct ProbeRelease {
  void operator()(blkid_probe probe) const { blkid_free_probe(probe); }
};
using OwnedProbe = std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeRelease>;

}  // namespace

std::optional<std::string> probe_file_system_type(const std::string& node) {
  // Opens the node read-only; a mounted device may be read so at any time.
  const OwnedProbe probe(blkid_new_probe_from_filename(node.c_str()));
  if (!probe) return std::nullopt;
  if (blkid_probe_enable_superblocks(probe.get(), 1) != 0 ||
      blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_TYPE) != 0) {
    return std::nullopt;
  }
  // The safe probe answers 0 only for exactly one file system: a disk whose old signatures were
  // never wiped (1 for none, -2 for several, -1 for a read error) is no answer.
  if (blkid_do_safeprobe(probe.get()) != 0) return std::nullopt;
  const char* type = nullptr;
  if (blkid_probe_lookup_value(probe.get(), "TYPE", &type, nullptr) != 0 || type == nullptr) {
    return std::nullopt;
  }
  return std::string(type);
}

}  // namespace twinsift::platform::posix
