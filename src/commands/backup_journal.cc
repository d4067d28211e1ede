#include "commands/backup_journal.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string_view>
#include <utility>

#include "base/logging.h"
#include "base/utf8.h"
#include "commands/quoted_text.h"
#include "platform/create_directories.h"
#include "platform/data_directory.h"
#include "platform/filesystem.h"
#include "platform/locked_file.h"
#include "platform/parent_folder.h"
#include "platform/process.h"
#include "platform/sync_directory.h"

namespace twinsift::commands {
namespace {

constexpr logging::LogTarget kLog("app::commands::backup_journal");

constexpr std::string_view kJournalSuffix = ".journal";
constexpr std::string_view kTemporarySuffix = ".journal.tmp";
constexpr std::uint64_t kFormatVersion = 1;
// A journal name is taken only by a settler that caught its creator between open and lock, or
// by a name clash of the random part: a few fresh names always suffice.
constexpr int kNameAttempts = 4;

std::string child_path(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path += name;
  return path;
}

std::string new_journal_name() {
  static std::atomic<std::uint64_t> counter{0};
  std::random_device random;
  const std::uint64_t salt = (std::uint64_t{random()} << 32) | random();
  return fmt::format("{}-{}-{:016x}{}", platform::process_id(), counter.fetch_add(1), salt,
                     kJournalSuffix);
}

bool storable(std::string_view text) {
  return text.find('\0') == std::string_view::npos && base::is_valid_utf8(text);
}

// One line of the file, newline included. The members keep the documented order.
std::string move_line(const JournalEntry& entry) {
  nlohmann::ordered_json line;
  line["group"] = entry.group;
  line["path"] = entry.path;
  line["backup"] = entry.backup;
  return line.dump() + "\n";
}

std::string done_line(std::uint64_t group) {
  nlohmann::ordered_json line;
  line["done"] = group;
  return line.dump() + "\n";
}

std::string header_line() {
  nlohmann::ordered_json line;
  line["journal"] = kFormatVersion;
  return line.dump() + "\n";
}

}  // namespace

struct BackupJournal::State {
  std::mutex mutex;
  std::optional<platform::LockedFile> file;
  // An append that failed may have left part of a line: the next one starts on a line of its
  // own, so that only the broken line is lost.
  bool torn = false;

  // Called with the mutex held.
  Result<void> append(const std::string& lines) {
    if (!file) return plain_error("The journal is closed");
    const Result<void> written = file->append(torn ? "\n" + lines : lines);
    torn = !written.ok();
    return written;
  }
};

BackupJournal::BackupJournal(std::unique_ptr<State> state) : state_(std::move(state)) {}
BackupJournal::BackupJournal(BackupJournal&& other) noexcept = default;

BackupJournal& BackupJournal::operator=(BackupJournal&& other) noexcept {
  if (this != &other) {
    if (Result<void> closed = close(); !closed) {
      kLog.warn("could not remove the journal: {}", closed.error().message);
    }
    state_ = std::move(other.state_);
  }
  return *this;
}

BackupJournal::~BackupJournal() {
  const std::string journal = path();
  if (Result<void> closed = close(); !closed) {
    kLog.warn("could not remove the journal {}: {}", quoted_text(journal), closed.error().message);
  }
}

Result<BackupJournal> BackupJournal::create(const std::string& folder) {
  const bool folder_existed = platform::file_status(folder, true).ok();
  if (Result<void> made = platform::create_directories(folder); !made) {
    return error_in_context(
        made.error(), fmt::format("Could not create the journal folder {}", quoted_text(folder)));
  }
  // A journal in a folder whose own name is lost in a power cut would be lost with it.
  if (!folder_existed) {
    if (Result<void> synced = platform::sync_directory(platform::parent_folder(folder)); !synced) {
      return error_in_context(
          synced.error(),
          fmt::format("Could not sync the parent of the journal folder {}", quoted_text(folder)));
    }
  }
  Error last;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string path = child_path(folder, new_journal_name());
    Result<platform::LockedFile> file = platform::LockedFile::create(path, header_line());
    if (file) {
      auto state = std::make_unique<State>();
      state->file.emplace(std::move(*file));
      kLog.debug("journal {} created", quoted_text(path));
      return BackupJournal(std::move(state));
    }
    last = error_in_context(file.error(),
                            fmt::format("Could not create the journal {}", quoted_text(path)));
    if (file.error().code != EEXIST && file.error().code != EWOULDBLOCK) break;
  }
  return last;
}

std::string BackupJournal::path() const {
  if (!state_) return {};
  std::lock_guard lock(state_->mutex);
  return state_->file ? state_->file->path() : std::string();
}

Result<void> BackupJournal::record(const std::vector<JournalEntry>& entries) {
  if (!state_) return plain_error("The journal is closed");
  std::string lines;
  for (const JournalEntry& entry : entries) {
    for (const std::string* text : {&entry.path, &entry.backup}) {
      if (!storable(*text)) {
        return plain_error(
            fmt::format("Cannot journal {}: not valid UTF-8 without NUL", quoted_text(*text)));
      }
    }
    lines += move_line(entry);
  }
  if (lines.empty()) return {};
  std::lock_guard lock(state_->mutex);
  if (Result<void> written = state_->append(lines); !written) {
    return error_in_context(written.error(), "Could not write the journal");
  }
  if (Result<void> synced = state_->file->sync(); !synced) {
    return error_in_context(synced.error(), "Could not sync the journal");
  }
  return {};
}

void BackupJournal::finish(std::uint64_t group) {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  if (Result<void> written = state_->append(done_line(group)); !written) {
    kLog.warn("could not write the end of group {} to the journal: {}", group,
              written.error().message);
  }
}

Result<void> BackupJournal::close() {
  if (!state_) return {};
  std::lock_guard lock(state_->mutex);
  if (!state_->file) return {};
  platform::LockedFile file = std::move(*state_->file);
  state_->file.reset();
  return file.remove();
}

std::optional<std::string> default_journal_folder() {
  const std::optional<std::string> data = platform::application_data_directory();
  if (!data) return std::nullopt;
  return child_path(*data, "journal");
}

namespace {

struct JournalContent {
  std::vector<JournalEntry> moves;
  std::set<std::uint64_t> done;
};

bool is_count(const nlohmann::json& value) { return value.is_number_unsigned(); }

bool is_path_text(const nlohmann::json& value) {
  return value.is_string() && !value.get_ref<const std::string&>().empty() &&
         storable(value.get_ref<const std::string&>());
}

// The entries of a journal; an error when its first line is not the header of this format.
Result<JournalContent> parse_journal(std::string_view text) {
  JournalContent content;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const nlohmann::json value = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (first) {
      first = false;
      if (!value.is_object() || !value.contains("journal") || !is_count(value["journal"])) {
        return plain_error("its first line is not a journal header");
      }
      if (value["journal"].get<std::uint64_t>() != kFormatVersion) {
        return plain_error(fmt::format("it is of another format ({})", value["journal"].dump()));
      }
      continue;
    }
    if (!value.is_object()) continue;  // torn or foreign: ignored
    if (value.size() == 1 && value.contains("done") && is_count(value["done"])) {
      content.done.insert(value["done"].get<std::uint64_t>());
    } else if (value.size() == 3 && value.contains("group") && is_count(value["group"]) &&
               value.contains("path") && is_path_text(value["path"]) && value.contains("backup") &&
               is_path_text(value["backup"])) {
      content.moves.push_back(JournalEntry{value["group"].get<std::uint64_t>(),
                                           value["path"].get<std::string>(),
                                           value["backup"].get<std::string>()});
    }
  }
  if (first) return plain_error("it is empty");
  return content;
}

class Settler {
 public:
  Settler(platform::FileOperations& files, SettleReport& report) : files_(files), report_(report) {}

  void settle_journal(const std::string& journal) {
    Result<std::optional<platform::LockedFile>> locked = platform::LockedFile::try_open(journal);
    if (!locked) {
      // Settled and removed by another settler since the listing.
      if (locked.error().kind() == ErrorKind::kNotFound) return;
      leave_journal(journal, locked.error().message);
      return;
    }
    if (!locked->has_value()) return;  // its writer is alive
    platform::LockedFile& file = **locked;
    const Result<std::string> text = file.read_all();
    if (!text) {
      leave_journal(journal, text.error().message);
      return;
    }
    const Result<JournalContent> content = parse_journal(*text);
    if (!content) {
      leave_journal(journal, content.error().message);
      return;
    }
    kLog.info("settling the journal {} of a run that ended early", quoted_text(journal));
    for (const JournalEntry& entry : content->moves) {
      if (!content->done.contains(entry.group)) settle_entry(entry);
    }
    if (Result<void> removed = file.remove(); !removed) {
      // Settling it again later finds every entry already settled.
      kLog.warn("could not remove the settled journal {}: {}", quoted_text(journal),
                removed.error().message);
    }
    ++report_.journals_settled;
  }

  // A creator killed between making its file and naming it left nothing worth keeping.
  void remove_leftover(const std::string& temporary) {
    Result<std::optional<platform::LockedFile>> locked = platform::LockedFile::try_open(temporary);
    if (!locked || !locked->has_value()) return;
    if (Result<void> removed = (*locked)->remove(); removed) {
      kLog.info("removed the unfinished journal {}", quoted_text(temporary));
    } else {
      kLog.warn("could not remove the unfinished journal {}: {}", quoted_text(temporary),
                removed.error().message);
    }
  }

 private:
  void settle_entry(const JournalEntry& entry) {
    const Result<platform::FileStatus> backup = files_.status(entry.backup);
    if (!backup) {
      if (backup.error().kind() == ErrorKind::kNotFound) {
        kLog.debug("backup {} of {} is gone: nothing to do", quoted_text(entry.backup),
                   quoted_text(entry.path));
        return;
      }
      leave(entry, fmt::format("the backup cannot be examined: {}", backup.error().message));
      return;
    }
    const Result<platform::FileStatus> path = files_.status(entry.path);
    if (!path) {
      if (path.error().kind() != ErrorKind::kNotFound) {
        leave(entry, fmt::format("the path cannot be examined: {}", path.error().message));
        return;
      }
      if (Result<void> moved = files_.rename_no_replace(entry.backup, entry.path); !moved) {
        leave(entry, fmt::format("the backup could not be moved back: {}", moved.error().message));
        return;
      }
      kLog.info("moved the backup {} back to {}", quoted_text(entry.backup),
                quoted_text(entry.path));
      ++report_.backups_moved_back;
      return;
    }
    if (path->kind != platform::FileKind::kFile) {
      leave(entry, "the path is not a regular file");
      return;
    }
    if (backup->kind != platform::FileKind::kFile) {
      leave(entry, "the backup is not a regular file");
      return;
    }
    // Two names of one file (or a link at the path to the backup): removing the backup could
    // take the only copy of the data.
    if (path->device == backup->device && path->inode == backup->inode) {
      leave(entry, "the path and the backup are the same file");
      return;
    }
    const Result<bool> same = files_.same_content(entry.path, entry.backup);
    if (!same) {
      leave(entry, fmt::format("the contents could not be compared: {}", same.error().message));
      return;
    }
    if (!*same) {
      leave(entry, "the path holds other content than the backup");
      return;
    }
    if (Result<void> removed = files_.remove(entry.backup); !removed) {
      leave(entry, fmt::format("the backup could not be removed: {}", removed.error().message));
      return;
    }
    kLog.info("removed the backup {}: {} holds the same content", quoted_text(entry.backup),
              quoted_text(entry.path));
    ++report_.backups_removed;
  }

  void leave(const JournalEntry& entry, std::string_view why) {
    std::string message = fmt::format("left the backup {} of {} as it is: {}",
                                      quoted_text(entry.backup), quoted_text(entry.path), why);
    kLog.warn("{}", message);
    ++report_.entries_left;
    report_.messages.push_back(std::move(message));
  }

  void leave_journal(const std::string& journal, std::string_view why) {
    std::string message =
        fmt::format("left the journal {} as it is: {}", quoted_text(journal), why);
    kLog.warn("{}", message);
    report_.messages.push_back(std::move(message));
  }

  platform::FileOperations& files_;
  SettleReport& report_;
};

}  // namespace

SettleReport settle_journals(const std::string& folder, platform::FileOperations& files) {
  SettleReport report;
  Result<std::vector<platform::DirectoryEntry>> listing = platform::list_directory(folder);
  if (!listing) {
    // No folder, no journals; a file where a folder should be is a fault worth telling.
    if (listing.error().code == ENOENT) return report;
    std::string message = fmt::format("could not list the journal folder {}: {}",
                                      quoted_text(folder), listing.error().message);
    kLog.warn("{}", message);
    report.messages.push_back(std::move(message));
    return report;
  }
  // A fixed order keeps what a settling does reproducible.
  std::sort(listing->begin(), listing->end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  Settler settler(files, report);
  for (const platform::DirectoryEntry& entry : *listing) {
    if (entry.kind != platform::FileKind::kFile) continue;
    if (entry.name.ends_with(kJournalSuffix)) {
      settler.settle_journal(child_path(folder, entry.name));
    } else if (entry.name.ends_with(kTemporarySuffix)) {
      settler.remove_leftover(child_path(folder, entry.name));
    }
  }
  return report;
}

}  // namespace twinsift::commands
