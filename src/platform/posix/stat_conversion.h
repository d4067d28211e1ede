// The platform's FileStatus from the system's stat record; shared by every POSIX file
// facility so that all of them describe a file alike.
#pragma once

#include <sys/stat.h>

#include "platform/filesystem.h"

namespace twinsift::platform {

FileStatus status_from_stat(const struct stat& info);

}  // namespace twinsift::platform
