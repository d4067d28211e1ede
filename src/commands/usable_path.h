// Whether a path text received from the page can be acted on exactly as it was sent. The
// system's calls would cut a text at a NUL character and act on another path than the one
// reported, and a text that is not valid UTF-8 did not come from the page unchanged.
#pragma once

#include <string_view>

#include "platform/result.h"

namespace twinsift::commands {

// Succeeds when `path` can be used; the error says why it cannot.
Result<void> check_usable_path(std::string_view path);

}  // namespace twinsift::commands
