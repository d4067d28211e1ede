// The redo journal of a save in place. A small change of a large store file (a setting, runs
// added at the end of the history) changes only the file's tail, as the keys come in a fixed
// order; writing just that tail in place saves writing and syncing the whole file again. So that
// a crash midway cannot leave a torn file, the change is first written to a journal beside the
// store, `<store>.redo`: which file it is for (its inode number and a checksum of its bytes before
// the offset, store_checksum.h; its device number, for the log), its old length, the offset of
// the tail, the new tail, the new length, and a checksum over all of it. It is synced (with its
// folder), then the tail is written (its part beyond the old end first: a full disk met there is
// undone by cutting the file back to its old length), the file cut to its new length and synced,
// and only then the journal is removed. Doing a journal's change again gives the same bytes, so it
// may be done any number of times.
//
// Before a store file is read, and before every save, a journal left behind is settled: one
// whose checksum holds and that fits the file at the store's name (a regular file of one name
// owned by the user, long enough to hold the unchanged part, with the journal's inode number,
// whose bytes before the offset give the journal's checksum of them) is done again; a torn one
// (cut short before it was synced: the file was not touched yet) or one of another file is
// discarded with a warning. Either way the store file then holds the text before the save or
// the text after it, whole. The file's device number is not asked, only logged: a drive that
// comes back under another one (a USB drive in another port, a loop or LVM device attached anew;
// xfs, whose file system id follows the device) still holds the same file, and the bytes that
// the change never writes tell it apart from any other. A journal of the previous format (1),
// which named its file by device and inode, is still settled by that rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/data_file.h"
#include "platform/patchable_file.h"
#include "platform/result.h"

namespace twinsift::plugins::store {

struct StoreRedo {
  // The file's device number when the journal was written: told in the log when it differs, never
  // asked (but by a journal of format 1).
  std::uint64_t device = 0;
  std::uint64_t inode = 0;            // the inode number of the file changed
  std::uint64_t prefix_checksum = 0;  // store_checksum of its bytes before `offset`
  std::uint64_t old_length = 0;       // its length before the change
  std::uint64_t offset = 0;           // where the new tail starts; the bytes before stay
  std::uint64_t length = 0;           // the file's new length: offset + the tail's size
  std::string tail;
  // Read from a journal of format 1, left by the previous version: it names its file by device
  // and inode and has no prefix checksum, and is settled by that rule. Never written.
  bool named_by_device = false;
};

// The journal's name for the store file at `store_path`. Neither a store's name (it does not end
// in ".dat") nor one of a file moved aside or of a whole save's new file.
std::string redo_path(std::string_view store_path);

// The journal's bytes (of the current format), and back (of either format); a journal that is
// torn or damaged in any way reads as none.
std::string redo_text(const StoreRedo& redo);
std::optional<StoreRedo> parse_redo(std::string_view text);

// Settles a journal left beside the store file at `store_path`, as above. Fails, leaving the
// journal, when its change cannot be done now (a failing disk): the file may be torn meanwhile,
// and only the journal can mend it.
Result<void> settle_redo(const std::string& store_path);

// Makes the change `redo` to `file`, the store file at `store_path`, with its journal as above,
// and answers the file's new identity. A failure that leaves the file's old text (the journal
// not written, the disk full) removes the journal; a later one leaves it for settle_redo.
Result<platform::DataFileIdentity> change_in_place(const std::string& store_path,
                                                   platform::PatchableFile& file,
                                                   const StoreRedo& redo);

}  // namespace twinsift::plugins::store
