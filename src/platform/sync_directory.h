// Making a folder's entries durable: after a file was created, renamed or removed in it, its new
// name (or its absence) survives a power loss only once the folder itself is synced.
#pragma once

#include <string_view>

#include "platform/result.h"

namespace twinsift::platform {

Result<void> sync_directory(std::string_view path);

}  // namespace twinsift::platform
