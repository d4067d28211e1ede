// Making a folder together with every missing parent.
#pragma once

#include <string_view>

#include "platform/result.h"

namespace twinsift::platform {

// Succeeds when the folder exists afterwards, also when it existed before. New folders are
// private to the user, as per-user cache and data folders should be. Fails with the system's
// error, ENOTDIR's when a part of the path is not a folder.
Result<void> create_directories(std::string_view path);

}  // namespace twinsift::platform
