// One answer to one command call of the page: the JSON text of the value on success, the error
// text on failure. Every table of commands (the back end's and each plugin's) answers a name it
// does not know with command_not_found, and the host a plugin it does not know with
// plugin_not_found, so the page reads one text for each however its call was routed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace twinsift::shell {

struct InvokeAnswer {
  bool success = false;
  std::string payload;
};

// Answers a call exactly once, from any thread; the shell brings the answer to the page on the
// main thread.
using InvokeResponder = std::function<void(InvokeAnswer answer)>;

// "command NAME not found", a failure.
InvokeAnswer command_not_found(std::string_view name);

// "plugin NAME not found", a failure.
InvokeAnswer plugin_not_found(std::string_view name);

}  // namespace twinsift::shell
