#include "plugins/store/store_redo.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "base/logging.h"
#include "base/quoted_text.h"
#include "base/visible_text.h"

namespace twinsift::plugins::store {
namespace {

constexpr base::LogTarget kLog("app::plugins::store");

constexpr std::string_view kFirstLine = "twinsift store redo 1\n";
constexpr std::size_t kChecksumDigits = 16;

// FNV-1a, 64 bits: tells a journal cut short or damaged from a whole one; it need not withstand
// a forger, who could write the store file itself.
std::uint64_t checksum(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// Reads a number and the one character after it from the front of `text`.
bool take_number(std::string_view& text, char after, std::uint64_t& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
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
  if (redo.length <= redo.before.size) return {};
  const std::uint64_t from = std::max(redo.offset, redo.before.size);
  return file.write_at(from, std::string_view(redo.tail).substr(from - redo.offset));
}

// Writes the journal's tail into the file, cuts it to its length and makes it durable. The part
// beyond the old end goes first, so that a full disk is met before a byte of the old text changed.
Result<platform::DataFileIdentity> apply(platform::PatchableFile& file, const StoreRedo& redo) {
  if (Result<void> grown = grow(file, redo); !grown) return grown.error();
  const std::uint64_t within =
      redo.before.size > redo.offset
          ? std::min<std::uint64_t>(redo.tail.size(), redo.before.size - redo.offset)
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

}  // namespace

std::string redo_path(std::string_view store_path) { return std::string(store_path) + ".redo"; }

std::string redo_text(const StoreRedo& redo) {
  std::string text(kFirstLine);
  text +=
      fmt::format("{} {} {} {} {} {} {}\n", redo.before.device, redo.before.inode, redo.before.size,
                  redo.before.modified_ns, redo.offset, redo.length, redo.tail.size());
  text += redo.tail;
  text += fmt::format("\n{:016x}\n", checksum(text));
  return text;
}

std::optional<StoreRedo> parse_redo(std::string_view text) {
  // The checksum line: a newline, 16 hex digits, a newline, at the very end.
  constexpr std::size_t kChecksumLine = kChecksumDigits + 2;
  if (text.size() < kFirstLine.size() + kChecksumLine || !text.starts_with(kFirstLine)) {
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
  if (stored != checksum(covered)) return std::nullopt;

  std::string_view rest = covered.substr(kFirstLine.size());
  StoreRedo redo;
  std::uint64_t modified = 0;
  std::uint64_t tail_size = 0;
  if (!take_number(rest, ' ', redo.before.device) || !take_number(rest, ' ', redo.before.inode) ||
      !take_number(rest, ' ', redo.before.size) || !take_number(rest, ' ', modified) ||
      !take_number(rest, ' ', redo.offset) || !take_number(rest, ' ', redo.length) ||
      !take_number(rest, '\n', tail_size)) {
    return std::nullopt;
  }
  if (rest.size() != tail_size || redo.offset + tail_size != redo.length) return std::nullopt;
  redo.before.modified_ns = static_cast<std::int64_t>(modified);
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
  if (!status->regular || status->link_count != 1 || !status->owned_by_user ||
      status->identity.device != redo->before.device ||
      status->identity.inode != redo->before.inode || status->identity.size < redo->offset) {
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
  kLog.info("a save of the store file {} that was cut short was finished from its journal",
            base::quoted_text(store_path));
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
    if (file.set_length(redo.before.size) && file.sync()) {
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
