// What a start tells the user when the program cannot write to its data folder (a drive mounted
// read-only, a full disk, a folder the user may not write to): the folder, the system's reason and
// what to do, in German for any German locale and in English for every other, as the page
// chooses its language. The program does not start without that folder: its lock, log, store and
// journals all live there.
#pragma once

#include <string>
#include <string_view>

namespace twinsift::main {

struct UnwritableDataFolderText {
  std::string headline;  // one sentence: the program cannot start, and why
  std::string details;   // the folder, the reason, and what the user can do about it
};

// `locale_tag` as the user's language is told to the page ("de-DE", "en-US"); `cause` is the
// system's reason as the failure gave it.
UnwritableDataFolderText unwritable_data_folder_text(std::string_view locale_tag,
                                                     std::string_view folder,
                                                     std::string_view cause);

}  // namespace twinsift::main
