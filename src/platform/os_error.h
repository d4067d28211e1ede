// The factories of the system's errors: an operating-system error number turned into an Error
// whose message reads "<the system's text for the code> (os error <code>)".
#pragma once

#include "platform/result.h"

namespace twinsift::platform {

Error os_error(int code);

// The system's error `code` told by a message of the program's own, where the system's text
// would not say what happened.
Error os_error(int code, std::string message);

// The Error of the calling thread's last failed system call.
Error last_os_error();

}  // namespace twinsift::platform
