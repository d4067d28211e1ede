// What the program does when it starts, before the page loads: files that a deletion or restore
// cut short (killed, a power cut, a drive that failed) left under their backup names are settled,
// every run a deletion linked but the history never got is added to the history in the page's
// store, and the record of linked paths is trimmed to the runs still in the history. A run that
// cannot be added now (a full disk) stays in its journal for the next start.
#pragma once

#include "platform/file_operations.h"
#include "plugins/store/store_plugin.h"

namespace twinsift::main {

// `store`: the page's store plugin (none: runs stay in their journals). Users' files are changed
// only through `files`.
void settle_at_program_start(plugins::store::StorePlugin* store, platform::FileOperations& files);

}  // namespace twinsift::main
