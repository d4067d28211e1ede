/*
 * Turns the kernel's mountinfo text into entries, undoes the escapes of mount fields and udev
 * label names, and reads sysfs and udev's database to learn which block device a mount sits on,
 * which file system it holds, and whether its whole disk rotates or is removable. parse_mountinfo
 * cuts the text into lines; parse_line splits each one into fields and finds the "-" that ends the
 * optional fields. mount_block_device tries the source's node through the lookup first, then the
 * mount's own number. mounted_file_system_name replaces only FUSE type names, asking the probe
 * first and udev second. read_whole_disk_facts resolves the sysfs link and moves from a partition
 * up to its disk.
 */
#include "platform/posix/mount_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "platform/filesystem.h"
#include "platform/parent_folder.h"

namespace twinsift::platform::posix {
namespace {

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    // A missing space makes find return npos, so end becomes the line's size, and at = size + 1
    // ends the loop.
    const std::size_t end = std::min(line.find(' ', at), line.size());
    // Runs of spaces give no empty fields: "a  b" yields {"a", "b"}.
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

std::optional<std::uint32_t> parse_number(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Empty text, trailing characters ("8a") and values too large for 32 bits all give nothing.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Whether a comma-separated option list holds "ro" itself (not "errors=remount-ro").
bool says_read_only(std::string_view options) {
  std::size_t at = 0;
  // The `<=` also checks the piece after a trailing comma. "rw,errors=remount-ro" splits into "rw"
  // and "errors=remount-ro", and neither of them is "ro".
  while (at <= options.size()) {
    const std::size_t end = std::min(options.find(',', at), options.size());
    if (options.substr(at, end - at) == "ro") return true;
    at = end + 1;
  }
  return false;
}

std::optional<MountInfoEntry> parse_line(std::string_view line) {
  // ID PARENT MAJ:MIN ROOT MOUNT_POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER_OPTIONS
  const std::vector<std::string_view> fields = split_fields(line);
  // The optional fields start after the six fixed ones. In "36 35 98:0 /a /b rw master:1 - ext3
  // /dev/root rw" the separator is found at index 7.
  std::size_t separator = 6;
  while (separator < fields.size() && fields[separator] != "-") ++separator;
  // Type and source must follow the separator. A line with no "-" leaves separator equal to
  // fields.size(), and an empty line has no fields, so both are rejected here.
  if (separator + 2 >= fields.size()) return std::nullopt;
  // A kernel that leaves the super options out still says what the mount point allows.
  const std::string_view super_options =
      separator + 3 < fields.size() ? fields[separator + 3] : std::string_view();

  const std::string_view device = fields[2];
  const std::size_t colon = device.find(':');
  // A device field with no colon is not major:minor, so the line is skipped.
  if (colon == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint32_t> major = parse_number(device.substr(0, colon));
  const std::optional<std::uint32_t> minor = parse_number(device.substr(colon + 1));
  if (!major || !minor) return std::nullopt;

  MountInfoEntry entry;
  entry.major = *major;
  entry.minor = *minor;
  entry.root = decode_mount_escapes(fields[3]);
  entry.mount_point = decode_mount_escapes(fields[4]);
  entry.file_system = decode_mount_escapes(fields[separator + 1]);
  entry.source = decode_mount_escapes(fields[separator + 2]);
  entry.read_only = says_read_only(fields[5]) || says_read_only(super_options);
  return entry;
}

bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// virtio-blk ("vda") and Xen ("xvda") disks: "vd" or "xvd" and letters.
bool is_virtual_disk_name(std::string_view name) {
  const std::size_t letters = name.starts_with("xvd") ? 3 : name.starts_with("vd") ? 2 : 0;
  // A bare "vd" or "xvd" is rejected. So is "vda1", because a digit is not a letter.
  if (letters == 0 || name.size() == letters) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(letters), name.end(),
                     [](char c) { return c >= 'a' && c <= 'z'; });
}

// FUSE's own type names: "fuse" and "fuseblk", alone or with the driver's subtype after a dot.
bool is_fuse_type(std::string_view type) {
  for (const std::string_view fuse : {std::string_view("fuse"), std::string_view("fuseblk")}) {
    // "fuse.sshfs" matches; "fusectl" does not, because after "fuse" comes 'c', not '.'.
    if (type == fuse || (type.starts_with(fuse) && type.substr(fuse.size()).starts_with('.'))) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<MountInfoEntry> parse_mountinfo(std::string_view text) {
  std::vector<MountInfoEntry> entries;
  std::size_t at = 0;
  while (at < text.size()) {
    // A last line without a newline is still parsed.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (std::optional<MountInfoEntry> entry = parse_line(text.substr(at, end - at))) {
      entries.push_back(std::move(*entry));
    }
    at = end + 1;
  }
  return entries;
}

std::string decode_mount_escapes(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // i + 3 < size makes sure all three digits exist.
    if (field[i] == '\\' && i + 3 < field.size() && is_octal_digit(field[i + 1]) &&
        is_octal_digit(field[i + 2]) && is_octal_digit(field[i + 3])) {
      // Digits weigh 64, 8 and 1: "\040" gives 0*64 + 4*8 + 0 = 32, a space.
      out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                      (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

std::string decode_label_escapes(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
        hex_value(name[i + 2]) >= 0 && hex_value(name[i + 3]) >= 0) {
      // "\x2F" gives 2*16 + 15 = 47, a slash.
      out.push_back(static_cast<char>(hex_value(name[i + 2]) * 16 + hex_value(name[i + 3])));
      i += 3;
    } else {
      out.push_back(name[i]);
    }
  }
  return out;
}

std::optional<BlockDeviceNumber> mount_block_device(const MountInfoEntry& entry,
                                                    std::string_view sysfs_root,
                                                    const BlockDeviceLookup& block_device_at) {
  // The node path is asked first, because btrfs mounts carry anonymous numbers. A path the lookup
  // does not know ("/dev/root") falls through to the mount's number.
  if (entry.source.starts_with('/')) {
    if (std::optional<BlockDeviceNumber> number = block_device_at(entry.source)) return number;
  }
  // Major 0 is an anonymous device, so no disk stands behind it.
  if (entry.major == 0) return std::nullopt;
  const std::string known = std::string(sysfs_root) + "/dev/block/" + std::to_string(entry.major) +
                            ":" + std::to_string(entry.minor);
  // sysfs lists only block devices under dev/block. Links are followed, so a dangling entry counts
  // as no device.
  if (!file_status(known, /*follow_links=*/true).ok()) return std::nullopt;
  return BlockDeviceNumber{entry.major, entry.minor};
}

std::optional<std::string> udev_file_system_type(std::string_view udev_data_root,
                                                 BlockDeviceNumber device) {
  // For major 8, minor 1 the record read is "<root>/b8:1".
  const Result<std::string> record =
      read_file(fmt::format("{}/b{}:{}", udev_data_root, device.major, device.minor));
  if (!record) return std::nullopt;
  constexpr std::string_view kTypeKey = "E:ID_FS_TYPE=";
  std::size_t at = 0;
  while (at < record->size()) {
    const std::size_t end = std::min(record->find('\n', at), record->size());
    const std::string_view line = std::string_view(*record).substr(at, end - at);
    // The first non-empty value wins; an empty value is passed over.
    if (line.starts_with(kTypeKey) && line.size() > kTypeKey.size()) {
      return std::string(line.substr(kTypeKey.size()));
    }
    at = end + 1;
  }
  return std::nullopt;
}

std::string mounted_file_system_name(const MountInfoEntry& entry, BlockDeviceNumber device,
                                     const DeviceContentProbe& probe,
                                     std::string_view udev_data_root) {
  // Types other than FUSE are returned unchanged, with no probe or udev read.
  if (!is_fuse_type(entry.file_system)) return entry.file_system;
  std::optional<std::string> content;
  if (entry.source.starts_with('/')) content = probe(entry.source);
  // udev is asked only when the probe gave nothing or the source is not a node path.
  if (!content) content = udev_file_system_type(udev_data_root, device);
  // ntfs-3g (and its lowntfs-3g form) keeps hard links as NTFS does; no other FUSE driver of a
  // disk is known here to do so.
  if (content == "ntfs") return "ntfs";
  return entry.file_system;
}

WholeDiskFacts read_whole_disk_facts(std::string_view sysfs_root, std::uint32_t major,
                                     std::uint32_t minor) {
  const std::string link =
      std::string(sysfs_root) + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  // The dev/block link is resolved to the device's real folder, so that its parent is the disk.
  const Result<std::string> device_folder = canonical_path(link);
  if (!device_folder) return {};
  // Only a partition's folder holds a "partition" file; it sits inside its disk's folder.
  const bool is_partition = file_status(*device_folder + "/partition", true).ok();
  // For a partition folder ".../block/sda/sda1" this gives ".../block/sda".
  const std::string disk =
      is_partition ? std::string(parent_folder(*device_folder)) : *device_folder;

  WholeDiskFacts facts;
  // A virtual disk's rotational flag says what the host chose to report, not what the medium
  // is, so it is no answer: such a disk is of unknown kind.
  const bool is_virtual = is_virtual_disk_name(std::string_view(disk).substr(disk.rfind('/') + 1));
  if (const Result<std::string> rotational = read_file(disk + "/queue/rotational");
      rotational && !is_virtual) {
    const std::string value = trimmed(*rotational);
    // Any value other than "1" or "0" leaves the kind kUnknown.
    if (value == "1") facts.kind = DiskKind::kRotating;
    if (value == "0") facts.kind = DiskKind::kSolidState;
  }
  // Removability is read for virtual disks too; a missing file leaves it false.
  if (const Result<std::string> removable = read_file(disk + "/removable")) {
    facts.removable = trimmed(*removable) == "1";
  }
  return facts;
}

}  // namespace twinsift::platform::posix
