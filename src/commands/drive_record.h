// The record that describes one drive to the page. It keeps the name and fields of the Windows
// class it mirrors (Win32_LogicalDisk), so the page reads the same keys on every system. Every
// field is optional: a value the system does not give is written as JSON null. The record is only
// written, never read back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/record_shape.h"

namespace twinsift::commands {

// Values of DriveType. This system's disks are only ever removable or local; the others come
// from the Windows enumeration.
inline constexpr std::uint32_t kDriveTypeUnknown = 0;
inline constexpr std::uint32_t kDriveTypeNoRootDirectory = 1;
inline constexpr std::uint32_t kDriveTypeRemovableDisk = 2;
inline constexpr std::uint32_t kDriveTypeLocalDisk = 3;
inline constexpr std::uint32_t kDriveTypeNetworkDrive = 4;
inline constexpr std::uint32_t kDriveTypeCompactDisc = 5;
inline constexpr std::uint32_t kDriveTypeRamDisk = 6;

// Values of Access. A drive here is either mounted read-only or read/write; the others come from
// the Windows enumeration.
inline constexpr std::uint16_t kAccessUnknown = 0;
inline constexpr std::uint16_t kAccessReadable = 1;
inline constexpr std::uint16_t kAccessWriteable = 2;
inline constexpr std::uint16_t kAccessReadWriteSupported = 3;
inline constexpr std::uint16_t kAccessWriteOnce = 4;

struct Win32LogicalDisk {
  std::optional<std::string> Name;         // where the drive's files are reached: "/home", "C:"
  std::optional<std::uint32_t> DriveType;  // one of the kDriveType values
  std::optional<std::uint64_t> FreeSpace;  // bytes
  std::optional<std::uint64_t> Size;       // bytes
  std::optional<std::string> VolumeName;   // the label
  std::optional<std::string> FileSystem;   // the system's name for the type: "ext4", "NTFS"
  // One of the kAccess values. The page offers a drive that is only readable but does not let it
  // be chosen: every copy on it would fail. Unlike the members above it has a default, so a record
  // spelled out with only those six (as code written before it does) compiles without a warning.
  std::optional<std::uint16_t> Access = std::nullopt;

  friend bool operator==(const Win32LogicalDisk&, const Win32LogicalDisk&) = default;
};

}  // namespace twinsift::commands

// The records' shapes, for the JSON reader and writer and the log text.
namespace twinsift::json {

template <>
struct RecordShape<commands::Win32LogicalDisk> {
  static constexpr std::string_view name = "Win32_LogicalDisk";
  static constexpr auto fields =
      std::make_tuple(field("Name", &commands::Win32LogicalDisk::Name),
                      field("DriveType", &commands::Win32LogicalDisk::DriveType),
                      field("FreeSpace", &commands::Win32LogicalDisk::FreeSpace),
                      field("Size", &commands::Win32LogicalDisk::Size),
                      field("VolumeName", &commands::Win32LogicalDisk::VolumeName),
                      field("FileSystem", &commands::Win32LogicalDisk::FileSystem),
                      field("Access", &commands::Win32LogicalDisk::Access));
};

}  // namespace twinsift::json
