// Turning an operating-system error number into an Error whose message reads
// "<the system's text for the code> (os error <code>)".
#pragma once

#include "platform/result.h"

namespace twinsift::platform {

Error os_error(int code);

// The Error of the calling thread's last failed system call.
Error last_os_error();

}  // namespace twinsift::platform
