#include "plugins/store/store_redo.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

#include "base/logging.h"
#include "base/quoted_text.h"
#include "base/visible_text.h"
#include "plugins/store/store_checksum.h"

namespace twinsift::plugins::store {
namespace {

constexpr base::LogTarget kLog("app::plugins::store");

// The journal's first line tells its format. Format 1 named the file by device and inode, which a
// drive coming back under another device number broke; journals of it may be left by the
// previous version and are still finished.
constexpr std::string_view kFirstLine = "twinsift store redo 2\n";
constexpr std::string_view kFirstLineOfFormat1 = "twinsift store redo 1\n";
static_assert(kFirstLine.size() == kFirstLineOfFormat1.size());
constexpr std::size_t kChecksumDigits = 16;

// The checksum of a format 1 journal: FNV-1a, 64 bits.
std::uint64_t format1_checksum(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// Reads the file's bytes before the offset this much at a time: few calls, little memory.
constexpr std::size_t kPrefixPiece = 1024 * 1024;

// Reads a number (in `base`) and the one character after it from the front of `text`.
bool take_number(std::string_view& text, char after, std::uint64_t& number, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
  if (error != std::errc() || end == text.data() || end == text.data() + text.size() ||
      *end != after) {
    return false;
  }
  text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
  return true;
}

// Removes a journal that must not be done; the file was not touched by it.
Result<void> discard(const std::string& journal, std::string_view why) {
  kLog.warn("the store's journal {} was discarded: {}", base::quoted_text(journal),
            base::visible_text(why));
  if (Result<bool> removed = platform::remove_data_file(journal); !removed) {
    return error_in_context(removed.error(),
                            fmt::format("cannot remove the store's journal `{}`", journal));
  }
  return {};
}

// Writes the part of the journal's tail that lies beyond the file's old end: the file then still
// holds its old text in full, up to its old length.
Result<void> grow(platform::PatchableFile& file, const StoreRedo& redo) {
  if (redo.length <= redo.old_length) return {};
  const std::uint64_t from = std::max(redo.offset, redo.old_length);
  return file.write_at(from, std::string_view(redo.tail).substr(from - redo.offset));
}

// Writes the journal's tail into the file, cuts it to its length and makes it durable. The part
// beyond the old end goes first, so that a full disk is met before a byte of the old text changed.
Result<platform::DataFileIdentity> apply(platform::PatchableFile& file, const StoreRedo& redo) {
  if (Result<void> grown = grow(file, redo); !grown) return grown.error();
  const std::uint64_t within =
      redo.old_length > redo.offset
          ? std::min<std::uint64_t>(redo.tail.size(), redo.old_length - redo.offset)
          : 0;
  if (Result<void> written =
          file.write_at(redo.offset, std::string_view(redo.tail).substr(0, within));
      !written) {
    return written.error();
  }
  if (Result<void> cut = file.set_length(redo.length); !cut) return cut.error();
  if (Result<void> synced = file.sync(); !synced) return synced.error();
  Result<platform::PatchableStatus> status = file.status();
  if (!status) return status.error();
  return status->identity;
}

// Whether the file's bytes before `redo.offset` give the journal's checksum of them. Fails when
// they cannot be read.
Result<bool> holds_the_kept_part(const platform::PatchableFile& file, const StoreRedo& redo) {
  StoreChecksum checksum;
  std::vector<char> piece(
      static_cast<std::size_t>(std::min<std::uint64_t>(redo.offset, kPrefixPiece)));
  for (std::uint64_t at = 0; at < redo.offset;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), redo.offset - at));
    Result<std::size_t> read = file.read_at(at, std::span<char>(piece.data(), want));
    if (!read) return read.error();
    if (*read < want) return false;  // shorter than it was when the journal was checked
    checksum.add(std::string_view(piece.data(), want));
    at += want;
  }
  return checksum.value() == redo.prefix_checksum;
}

// Whether the journal `redo` was written for `file`, the file at the store's name (whose status is
// `status`): the bytes it keeps are there, in a file it may write through. A format 1 journal
// knows its file by device and inode only.
Result<bool> written_for(const platform::PatchableFile& file,
                         const platform::PatchableStatus& status, const StoreRedo& redo) {
  if (!status.regular || status.link_count != 1 || !status.owned_by_user ||
      status.identity.inode != redo.inode || status.identity.size < redo.offset) {
    return false;
  }
  if (redo.named_by_device) return status.identity.device == redo.device;
  return holds_the_kept_part(file, redo);
}

}  // namespace

std::string redo_path(std::string_view store_path) { return std::string(store_path) + ".redo"; }

std::string redo_text(const StoreRedo& redo) {
  std::string text(kFirstLine);
  text += fmt::format("{} {} {:016x} {} {} {} {}\n", redo.device, redo.inode, redo.prefix_checksum,
                      redo.old_length, redo.offset, redo.length, redo.tail.size());
  text += redo.tail;
  text += fmt::format("\n{:016x}\n", store_checksum(text));
  return text;
}

std::optional<StoreRedo> parse_redo(std::string_view text) {
  const bool format1 = text.starts_with(kFirstLineOfFormat1);
  // The checksum line: a newline, 16 hex digits, a newline, at the very end.
  constexpr std::size_t kChecksumLine = kChecksumDigits + 2;
  if (text.size() < kFirstLine.size() + kChecksumLine ||
      !(format1 || text.starts_with(kFirstLine))) {
    return std::nullopt;
  }
  const std::string_view covered = text.substr(0, text.size() - kChecksumLine);
  const std::string_view line = text.substr(covered.size());
  if (line.front() != '\n' || line.back() != '\n') return std::nullopt;
  std::uint64_t stored = 0;
  const std::string_view digits = line.substr(1, kChecksumDigits);
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), stored, 16);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (stored != (format1 ? format1_checksum(covered) : store_checksum(covered))) {
    return std::nullopt;
  }

  std::string_view rest = covered.substr(kFirstLine.size());
  StoreRedo redo;
  redo.named_by_device = format1;
  std::uint64_t tail_size = 0;
  if (!take_number(rest, ' ', redo.device) || !take_number(rest, ' ', redo.inode)) {
    return std::nullopt;
  }
  if (format1) {
    // size modified offset length tail-size; the time was never needed.
    std::uint64_t modified = 0;
    if (!take_number(rest, ' ', redo.old_length) || !take_number(rest, ' ', modified) ||
        !take_number(rest, ' ', redo.offset) || !take_number(rest, ' ', redo.length) ||
        !take_number(rest, '\n', tail_size)) {
      return std::nullopt;
    }
  } else if (!take_number(rest, ' ', redo.prefix_checksum, 16) ||
             !take_number(rest, ' ', redo.old_length) || !take_number(rest, ' ', redo.offset) ||
             !take_number(rest, ' ', redo.length) || !take_number(rest, '\n', tail_size)) {
    return std::nullopt;
  }
  if (rest.size() != tail_size || redo.offset + tail_size != redo.length) return std::nullopt;
  redo.tail = std::string(rest);
  return redo;
}

Result<void> settle_redo(const std::string& store_path) {
  const std::string journal = redo_path(store_path);
  Result<std::string> text = platform::read_data_file(journal);
  if (!text) {
    if (text.error().kind() == ErrorKind::kNotFound) return {};
    // A link at the name is no journal this program wrote; removing it leaves its target.
    if (text.error().code == ELOOP) return discard(journal, "it is a symbolic link");
    return error_in_context(text.error(),
                            fmt::format("cannot read the store's journal `{}`", journal));
  }
  const std::optional<StoreRedo> redo = parse_redo(*text);
  if (!redo) return discard(journal, "it is torn or damaged (a save cut short before it began)");

  Result<platform::PatchableFile> file = platform::PatchableFile::open(store_path);
  if (!file) {
    if (file.error().kind() == ErrorKind::kNotFound || file.error().code == ELOOP) {
      return discard(journal, "the store file it was written for is gone");
    }
    return error_in_context(file.error(),
                            fmt::format("cannot open the store file `{}`", store_path));
  }
  Result<platform::PatchableStatus> status = file->status();
  if (!status) return status.error();
  // The part before the offset is never written, so the file it was made for still holds it.
  Result<bool> fits = written_for(*file, *status, *redo);
  if (!fits) {
    return error_in_context(fits.error(),
                            fmt::format("cannot read the store file `{}`", store_path));
  }
  if (!*fits) {
    return discard(journal, "it was written for another file than the one at the store's name");
  }
  if (Result<platform::DataFileIdentity> done = apply(*file, *redo); !done) {
    return error_in_context(done.error(), fmt::format("cannot finish the save of the store file "
                                                      "`{}` that its journal `{}` holds",
                                                      store_path, journal));
  }
  if (Result<bool> removed = platform::remove_data_file(journal); !removed) {
    return error_in_context(removed.error(),
                            fmt::format("cannot remove the store's journal `{}`", journal));
  }
  if (status->identity.device != redo->device) {
    kLog.info(
        "a save of the store file {} that was cut short was finished from its journal, written "
        "when its drive had the device number {} (now {})",
        base::quoted_text(store_path), redo->device, status->identity.device);
  } else {
    kLog.info("a save of the store file {} that was cut short was finished from its journal",
              base::quoted_text(store_path));
  }
  return {};
}

Result<platform::DataFileIdentity> change_in_place(const std::string& store_path,
                                                   platform::PatchableFile& file,
                                                   const StoreRedo& redo) {
  const std::string journal = redo_path(store_path);
  if (Result<void> written = platform::write_synced_data_file(journal, redo_text(redo)); !written) {
    // A journal cut short reads as torn; the file is not touched yet.
    (void)platform::remove_data_file(journal);
    return written.error();
  }
  // A full disk is met while the file grows beyond its old end: cut back to its old length it
  // holds its old text again, and the journal can go.
  if (Result<void> grown = grow(file, redo); !grown) {
    if (file.set_length(redo.old_length) && file.sync()) {
      (void)platform::remove_data_file(journal);
    }
    return grown.error();
  }
  Result<platform::DataFileIdentity> done = apply(file, redo);
  if (!done) return done.error();
  if (Result<bool> removed = platform::remove_data_file(journal); !removed) {
    return removed.error();
  }
  return *done;
}

}  // namespace twinsift::plugins::store
