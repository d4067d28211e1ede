// The platform's FileStatus from the system's stat record; shared by every POSIX file
// facility so that all of them describe a file alike.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

#include "platform/filesystem.h"

namespace twinsift::platform {

FileStatus status_from_stat(const struct stat& info);

// Nanoseconds since 1970 as the system's time value: a time before 1970 has a negative second and
// a fraction from 0 up.
struct timespec timespec_from_ns(std::int64_t ns);

}  // namespace twinsift::platform
