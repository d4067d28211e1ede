// A name of a file system that survives its being mounted again, also under another device
// number: what FileOperations::volume_id answers, read from an open descriptor of any file on it.
#pragma once

#include <string>

#include "platform/result.h"

namespace twinsift::platform::posix {

// "uuid:<hex>" where the kernel tells the file system's UUID (FS_IOC_GETFSUUID: ext4, xfs and
// others on kernels from 6.7 on), else "fsid:<hex>" from statfs where that id is not made from the
// device number (xfs makes it so), else empty. `fd` may be an O_PATH descriptor, which answers
// only the statfs part.
Result<std::string> volume_id_of(int fd);

}  // namespace twinsift::platform::posix
