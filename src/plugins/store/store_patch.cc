#include "plugins/store/store_patch.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/logging.h"
#include "base/quoted_text.h"
#include "json/json_value.h"
#include "json/json_value_text.h"
#include "platform/patchable_file.h"
#include "plugins/store/store_checksum.h"
#include "plugins/store/store_redo.h"

namespace twinsift::plugins::store {
namespace {

constexpr base::LogTarget kLog("app::plugins::store");

constexpr std::uint64_t kMostTail = 16 * 1024 * 1024;
// Below this a whole save costs little, and its atomic replacement is the simpler safety.
constexpr std::uint64_t kLeastFile = 1024 * 1024;

std::string quoted(std::string_view key) {
  return json::json_value_text(json::JsonValue{std::string(key)});
}

// How many bytes `a` and `b` have alike from their start; compared a block at a time, as a
// history's value may be hundreds of megabytes.
std::size_t common_prefix(std::string_view a, std::string_view b) {
  const std::size_t most = std::min(a.size(), b.size());
  constexpr std::size_t kBlock = 4096;
  std::size_t at = 0;
  while (at + kBlock <= most && std::memcmp(a.data() + at, b.data() + at, kBlock) == 0) {
    at += kBlock;
  }
  while (at < most && a[at] == b[at]) ++at;
  return at;
}

// The length of store_file_text of members of these lengths.
struct TextLength {
  std::uint64_t bytes = 2;  // the braces
  std::uint64_t members = 0;
  void add(std::string_view key, std::string_view value) {
    bytes += (members > 0 ? 1 : 0) + quoted(key).size() + 1 + value.size();
    ++members;
  }
};

// The checksum of the first `length` bytes of store_file_text(keys), from the keys' texts as they
// are: a history of hundreds of megabytes is not joined again for it.
std::uint64_t text_prefix_checksum(const StoreTexts& keys, std::uint64_t length) {
  StoreChecksum checksum;
  std::uint64_t left = length;
  store_file_pieces(keys, [&](std::string_view piece) {
    const std::string_view taken = piece.substr(0, std::min<std::uint64_t>(left, piece.size()));
    checksum.add(taken);
    left -= taken.size();
    return left > 0;
  });
  return checksum.value();
}

}  // namespace

TailChange tail_change(const StoreTexts& keys, const StoreDisk& disk) {
  TailChange change;
  TextLength old_length;
  for (const auto& [key, value] : keys) {
    if (!disk.before.contains(key)) old_length.add(key, value);
  }
  for (const auto& [key, value] : disk.before) {
    if (value) old_length.add(key, *value);
  }
  change.old_length = old_length.bytes;

  // Walks the keys of both texts in their order while their members are alike.
  std::uint64_t at = 1;  // past the "{"
  bool first = true;
  std::string_view changed_key;
  std::size_t alike_in_value = 0;  // of the changed key's new value, when both texts hold it
  bool both_hold_it = false;
  bool found = false;
  auto now_it = keys.begin();
  auto was_it = disk.before.begin();
  while (now_it != keys.end() || was_it != disk.before.end()) {
    std::string_view key;
    const std::string* now = nullptr;
    const std::string* was = nullptr;
    if (was_it == disk.before.end() || (now_it != keys.end() && now_it->first < was_it->first)) {
      key = now_it->first;
      now = was = &now_it->second;  // not changed since
      ++now_it;
    } else if (now_it == keys.end() || was_it->first < now_it->first) {
      key = was_it->first;
      was = was_it->second ? &*was_it->second : nullptr;
      ++was_it;
    } else {
      key = now_it->first;
      now = &now_it->second;
      was = was_it->second ? &*was_it->second : nullptr;
      ++now_it;
      ++was_it;
    }
    if (now == nullptr && was == nullptr) continue;  // set and deleted again
    const std::uint64_t separator = first ? 0 : 1;
    if (now != nullptr && was != nullptr) {
      const std::size_t alike = now == was ? now->size() : common_prefix(*now, *was);
      const std::uint64_t before_value = separator + quoted(key).size() + 1;
      if (alike == now->size() && alike == was->size()) {
        at += before_value + now->size();
        first = false;
        continue;
      }
      change.offset = at + before_value + alike;
      alike_in_value = alike;
      both_hold_it = true;
    } else {
      change.offset = at;  // a member begins or ends here
    }
    changed_key = key;
    found = true;
    break;
  }
  if (!found) {
    change.offset = at;
    change.same = true;
    return change;
  }

  // The new text from the offset: the rest of the changed member, then every later member.
  for (auto it = keys.lower_bound(changed_key); it != keys.end(); ++it) {
    if (both_hold_it && it->first == changed_key) {
      change.tail.append(std::string_view(it->second).substr(alike_in_value));
    } else {
      if (!first) change.tail += ',';
      change.tail += quoted(it->first);
      change.tail += ':';
      change.tail += it->second;
    }
    first = false;
  }
  change.tail += '}';
  return change;
}

Result<std::optional<platform::DataFileIdentity>> save_in_place(const std::string& path,
                                                                const StoreTexts& keys,
                                                                const StoreDisk& disk) {
  using Saved = std::optional<platform::DataFileIdentity>;
  const Saved whole;
  TailChange change = tail_change(keys, disk);
  // A layout that does not add up to the file it describes is never written into.
  if (change.old_length != disk.identity.size) return whole;
  if (change.old_length < kLeastFile) return whole;
  if (!change.same &&
      (change.tail.size() > kMostTail || change.tail.size() > change.old_length / 4)) {
    return whole;
  }
  // Whatever keeps the file from being opened here, the whole save meets it (or replaces a link).
  Result<platform::PatchableFile> file = platform::PatchableFile::open(path);
  if (!file) return whole;
  Result<platform::PatchableStatus> status = file->status();
  if (!status) return whole;
  if (!status->regular || status->link_count != 1 || !status->owned_by_user ||
      status->identity != disk.identity) {
    kLog.debug(
        "the store file {} is saved whole: it is not the file last read or written, or "
        "has other names or another owner",
        base::quoted_text(path));
    return whole;
  }
  if (change.same) return Saved(status->identity);
  // The file's bytes before the offset are the new text's: the journal names the file by them.
  StoreRedo redo;
  redo.device = status->identity.device;
  redo.inode = status->identity.inode;
  redo.prefix_checksum = text_prefix_checksum(keys, change.offset);
  redo.old_length = change.old_length;
  redo.offset = change.offset;
  redo.length = change.offset + change.tail.size();
  redo.tail = std::move(change.tail);
  Result<platform::DataFileIdentity> done = change_in_place(path, *file, redo);
  if (!done) return done.error();
  return Saved(*done);
}

}  // namespace twinsift::plugins::store
