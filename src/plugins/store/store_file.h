// A store file: one JSON object, one member per key, written in ascending byte order of the keys
// (so the file is the same for the same keys, whatever the order they were set in). Values are
// kept exactly as the page gave them (see json_value_text.h), each as its canonical JSON text
// (json_canonical.h): a save only joins the texts, and a load checks them without building trees,
// which a history of hundreds of megabytes could not afford.
//
// A file that exists but cannot be made into keys (not JSON, not an object, not readable for lack
// of rights, or a symbolic link, which is never followed: the link itself moves, its target stays
// as it is) is never left where a save would replace it: it is moved aside to its name +
// ".unreadable-" + the UTC time, such as ".atoms-storage.dat.unreadable-20261214T153000Z" (with
// "-1", "-2" ... added when that name is taken; nothing is ever overwritten), a warning names both
// paths, and the store starts empty. A folder, pipe, socket or device at the name is never moved:
// it stays as it is and opening the store fails, naming it. Errors that may pass (out of file
// handles or memory, a failing disk) leave the file as it is and are answered instead, and so is
// a file that cannot be moved aside.
//
// A save whose change is a small tail of a large file (store_patch.h) writes only that tail, in
// place, with a redo journal beside the file (store_redo.h) that any read or save settles first;
// every other save replaces the whole file atomically. The file's bytes are the same either way.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "platform/data_file.h"
#include "platform/file_operations.h"
#include "platform/result.h"

namespace twinsift::plugins::store {

// Each key's value as its canonical JSON text.
using StoreTexts = std::map<std::string, std::string, std::less<>>;
// Each key's value as a tree, for the back end's own changes.
using StoreKeys = std::map<std::string, json::JsonValue, std::less<>>;

// A change of a store's keys made by the back end itself; a failure leaves the keys as they were.
using KeysChange = std::function<Result<void>(StoreKeys&)>;
// A look at a store's keys that changes nothing.
using KeysRead = std::function<void(const StoreTexts&)>;

// What a store knows of its file since it last read or wrote it: the file's identity then, and
// for each key changed since, the text the file holds for it (none: the file does not hold the
// key). The file holds store_file_text of the keys with these put back. Kept in memory only, from
// a read or write of this run: no device number stored on disk is ever taken for the file's.
struct StoreDisk {
  platform::DataFileIdentity identity;
  std::map<std::string, std::optional<std::string>, std::less<>> before;
};

// The keys of the store file at `path`: none when there is no file, after mending when it is
// unreadable (`now` dates the moved file). A key written twice takes the last value.
// `as_written`, when given, tells whether the file holds exactly store_file_text of the keys (so
// that saving them unchanged would write the same bytes again); `identity`, when given and the
// file is as written, gets the file's identity. A journal of a save cut short is settled first.
Result<StoreTexts> read_store_file(const std::string& path, platform::FileOperations& files,
                                   std::chrono::system_clock::time_point now,
                                   bool* as_written = nullptr,
                                   std::optional<platform::DataFileIdentity>* identity = nullptr);

// The file's text for `keys`.
std::string store_file_text(const StoreTexts& keys);
// The pieces that store_file_text joins, in their order, each handed to `piece` until it answers
// false: a part of the text is looked at without joining the whole.
void store_file_pieces(const StoreTexts& keys,
                       const std::function<bool(std::string_view piece)>& piece);

// The trees of the texts and back; a text that does not parse (never one the store made) fails.
Result<StoreKeys> store_trees(const StoreTexts& keys);
StoreTexts store_texts(const StoreKeys& keys);

// Writes the keys to `path`, making the folder first when it is missing, and answers the file's
// new identity. With `disk` (what the store knows of the file) a small change goes in place as
// store_patch.h says; otherwise, or when that is not safe, the file is replaced atomically
// (platform/data_file.h). A failure leaves the text before, or (after the next read or save
// settled its journal) the new one. A link at `path` is replaced by the new file, never written
// through.
Result<platform::DataFileIdentity> write_store_file(const std::string& path, const StoreTexts& keys,
                                                    const platform::ReplaceFault& fault = {},
                                                    const StoreDisk* disk = nullptr);

}  // namespace twinsift::plugins::store
