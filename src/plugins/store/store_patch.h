// A save that writes only what changed. The store file's keys come in a fixed order, so a change
// of a late key (a setting such as "show_intro"), or runs added at the end of the history, leaves
// the file's text the same up to some offset: only the tail after it is new. For a large file
// (years of history) writing that tail in place costs a fraction of writing and syncing the whole
// file again, and gives the same bytes.
//
// It is done only where it is worth it and safe: the file is at least 1 MiB, the tail at most a
// quarter of it and at most 16 MiB, and the file at the name is still the one the store last read
// or wrote (same device, inode, size and modification time), a regular file with one name (a file
// hard-linked elsewhere must never be written through: the other name keeps its bytes), owned by
// the user. Otherwise the file is replaced whole, as every save did before.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/data_file.h"
#include "platform/result.h"
#include "plugins/store/store_file.h"

namespace twinsift::plugins::store {

// How store_file_text(keys) differs from the file `disk` describes.
struct TailChange {
  std::uint64_t old_length = 0;  // of the file's text
  std::uint64_t offset = 0;      // the texts are the same before it
  std::string tail;              // the new text from the offset on
  bool same = false;             // the texts are the same (the tail is empty)
};
TailChange tail_change(const StoreTexts& keys, const StoreDisk& disk);

// Saves `keys` to the file at `path` in place, as above, and answers its new identity; nothing
// when the file must be replaced whole instead, having touched nothing. A failure once the
// journal is written may leave it for the next read or save to settle (store_redo.h).
Result<std::optional<platform::DataFileIdentity>> save_in_place(const std::string& path,
                                                                const StoreTexts& keys,
                                                                const StoreDisk& disk);

}  // namespace twinsift::plugins::store
