// The platform's FileStatus from the system's stat record; shared by every POSIX file
// facility so that all of them describe a file alike.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

#include "platform/data_file.h"
#include "platform/filesystem.h"

namespace twinsift::platform {

FileStatus status_from_stat(const struct stat& info);
// The same from statx's record, which must hold at least STATX_BASIC_STATS.
FileStatus status_from_statx(const struct statx& info);

// The identity a data file is known by (platform/data_file.h), from the same record.
inline DataFileIdentity identity_from_stat(const struct stat& info) {
  const FileStatus status = status_from_stat(info);
  return {status.device, status.inode, status.len, status.modified_ns};
}

// Nanoseconds since 1970 as the system's time value: a time before 1970 has a negative second and
// a fraction from 0 up.
struct timespec timespec_from_ns(std::int64_t ns);

}  // namespace twinsift::platform
