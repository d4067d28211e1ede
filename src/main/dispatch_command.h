// The page's way into the back end: commands by name with JSON arguments, each answered exactly
// once, either with a JSON value (success) or with a message (failure).
//
// Dispatching never blocks the caller. Commands that do file work run as tasks on a pool of
// worker threads made on first use, one task per call holding one worker until it has answered;
// the user's language is answered at once on the calling thread. A fault inside a command still
// answers the call.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "commands/recorded_paths.h"
#include "platform/file_operations.h"
#include "platform/result.h"
#include "shell/invoke_answer.h"

namespace twinsift::main {

// From now on the deletion and the restore change files through `files` (which must outlive
// every command), instead of the system's own operations. For test builds that slow them.
void use_file_operations(platform::FileOperations& files);

// Where a restore learns the paths of the runs in the history, asked anew at every call (the
// program reads the back end's record of linked paths for the runs in the page's store). Without a
// source, or when it fails, the record is empty: a restore then makes no path anew. Set before the
// first command.
using RecordedPathsSource = std::function<Result<commands::RecordedPaths>()>;
void use_recorded_paths(RecordedPathsSource source);

// Whether a deletion's run still waits for the page to report it stored (command run_recorded):
// closing now leaves it to be recorded at the next start.
bool runs_awaiting_record();

// `arguments` is the JSON text of the call's arguments object. `respond` is called exactly once,
// from the thread that ran the command.
void dispatch_command(std::string_view name, std::string arguments, shell::InvokeResponder respond);

// How many deletions and restores have been dispatched and not yet answered: from the call
// until their responder has returned. Any thread.
std::size_t file_commands_running();

}  // namespace twinsift::main
