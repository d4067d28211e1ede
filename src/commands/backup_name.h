// The name under which a file waits while it is being replaced or restored: in its own folder,
// its name with the last extension replaced by ".tmp-dedupe" (photo.jpg becomes
// photo..tmp-dedupe, .profile becomes .profile..tmp-dedupe). Deletion and restore must agree on
// it, so that a backup left behind by either is recognised by both.
#pragma once

#include <string>
#include <string_view>

#include "scanner/paths/path.h"

namespace twinsift::commands {

std::string backup_name(std::string_view path,
                        scanner::PathStyle style = scanner::kNativePathStyle);

}  // namespace twinsift::commands
