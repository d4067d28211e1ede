#include "commands/backup_journal.h"

#include <fmt/format.h>

#include <tbb/parallel_for.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string_view>
#include <utility>

#include "base/logging.h"
#include "base/quoted_text.h"
#include "base/utf8.h"
#include "base/visible_text.h"
#include "commands/linked_paths_record.h"
#include "commands/modified_time.h"
#include "json/json_read.h"
#include "json/json_value.h"
#include "json/json_write.h"
#include "platform/clock.h"
#include "platform/create_directories.h"
#include "platform/data_directory.h"
#include "platform/filesystem.h"
#include "platform/locked_file.h"
#include "platform/parent_folder.h"
#include "platform/process.h"
#include "platform/sync_directory.h"

namespace twinsift::commands {
namespace {

constexpr base::LogTarget kLog("app::commands::backup_journal");

constexpr std::string_view kJournalSuffix = ".journal";
constexpr std::string_view kTemporarySuffix = ".journal.tmp";
constexpr std::uint64_t kFormatVersion = 2;
constexpr std::uint64_t kFirstFormatVersion = 1;
// A journal name is taken only by a settler that caught its creator between open and lock, or
// by a name clash of the random part: a few fresh names always suffice.
constexpr int kNameAttempts = 4;

std::string child_path(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path += name;
  return path;
}

std::uint64_t random_word() {
  static thread_local std::random_device random;
  return (std::uint64_t{random()} << 32) | random();
}

std::string new_journal_name() {
  static std::atomic<std::uint64_t> counter{0};
  return fmt::format("{}-{}-{:016x}{}", platform::process_id(), counter.fetch_add(1), random_word(),
                     kJournalSuffix);
}

std::string new_run_id() { return fmt::format("{:016x}{:016x}", random_word(), random_word()); }

// ISO 8601 in UTC with milliseconds, as the history writes its runs' dates.
std::string utc_text(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto ms = floor<milliseconds>(now);
  const auto day = floor<days>(ms);
  const year_month_day date(day);
  const hh_mm_ss time(ms - day);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", int(date.year()),
                     unsigned(date.month()), unsigned(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count(), time.subseconds().count());
}

bool storable(std::string_view text) {
  return text.find('\0') == std::string_view::npos && base::is_valid_utf8(text);
}

std::string_view command_name(JournalCommand command) {
  return command == JournalCommand::kDedupe ? "dedupe" : "restore";
}

// One line of the file, newline included. The members keep the documented order.
std::string header_line(JournalCommand command, const std::string& run_id,
                        const std::string& date) {
  nlohmann::ordered_json line;
  line["journal"] = kFormatVersion;
  line["command"] = command_name(command);
  line["run_id"] = run_id;
  line["date"] = date;
  return line.dump() + "\n";
}

std::string group_line(const JournalGroup& group) {
  nlohmann::ordered_json line;
  line["group"] = group.group;
  line["original"] = group.original;
  line["extension"] = group.extension;
  line["hash"] = group.hash;
  line["kept"] = group.kept;
  line["kept_device"] = group.kept_device;
  line["kept_inode"] = group.kept_inode;
  line["len"] = group.len;
  if (group.kept_modified_ns) line["kept_modified_ns"] = *group.kept_modified_ns;
  if (!group.kept_volume.empty()) line["kept_volume"] = group.kept_volume;
  return line.dump() + "\n";
}

std::string move_line(const JournalEntry& entry) {
  nlohmann::ordered_json line;
  line["group"] = entry.group;
  line["path"] = entry.path;
  line["backup"] = entry.backup;
  line["sent"] = entry.sent;
  line["device"] = entry.device;
  line["inode"] = entry.inode;
  if (entry.modified_ns) line["modified_ns"] = *entry.modified_ns;
  if (entry.len) line["len"] = *entry.len;
  if (!entry.volume.empty()) line["volume"] = entry.volume;
  return line.dump() + "\n";
}

std::string done_line(std::uint64_t group, const DedupeFileGroup* result) {
  nlohmann::ordered_json line;
  line["done"] = group;
  // Only a group that linked something has a record worth keeping; its linked paths were
  // journaled, so they are valid UTF-8, and only a failure's text can need replacing.
  if (result != nullptr && !result->linked.empty()) line["result"] = json::write_json(*result);
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string recorded_line(const std::vector<std::uint64_t>& groups) {
  nlohmann::ordered_json line;
  line["recorded"] = groups;
  return line.dump() + "\n";
}

}  // namespace

struct BackupJournal::State {
  std::mutex mutex;
  std::optional<platform::LockedFile> file;
  std::string run_id;
  // An append that failed may have left part of a line: the next one starts on a line of its
  // own, so that only the broken line is lost.
  bool torn = false;
  // What this call wrote, so that settling its own journal need not read it back when nothing in
  // it is left to do: the groups with files to move, those with a done line, and those whose done
  // line holds linked copies. Any failed write sends the settling to the file.
  std::set<std::uint64_t> moving;
  std::set<std::uint64_t> done;
  std::set<std::uint64_t> linked;
  std::set<std::uint64_t> from_disk;  // groups whose done line is not to be trusted
  bool any_failed = false;

  // Called with the mutex held.
  Result<void> append(const std::string& lines) {
    if (!file) return plain_error("The journal is closed");
    const Result<void> written = file->append(torn ? "\n" + lines : lines);
    torn = !written.ok();
    any_failed = any_failed || torn;
    return written;
  }

  // Whether every group that moved files has its done line and every linked one is `recorded`:
  // then settling the journal right after the work, its done lines trusted, has nothing to do.
  bool all_done(const std::vector<std::uint64_t>& recorded) const {
    if (any_failed || !from_disk.empty()) return false;
    for (const std::uint64_t group : moving) {
      if (!done.contains(group)) return false;
    }
    const std::set<std::uint64_t> marked(recorded.begin(), recorded.end());
    for (const std::uint64_t group : linked) {
      if (!marked.contains(group)) return false;
    }
    return true;
  }
};

BackupJournal::BackupJournal(std::unique_ptr<State> state) : state_(std::move(state)) {}
BackupJournal::BackupJournal(BackupJournal&& other) noexcept = default;

BackupJournal& BackupJournal::operator=(BackupJournal&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

BackupJournal::~BackupJournal() { release(); }

Result<BackupJournal> BackupJournal::create(const std::string& folder, JournalCommand command) {
  const bool folder_existed = platform::file_status(folder, true).ok();
  if (Result<void> made = platform::create_directories(folder); !made) {
    return error_in_context(made.error(), fmt::format("Could not create the journal folder {}",
                                                      base::quoted_text(folder)));
  }
  // A journal in a folder whose own name is lost in a power cut would be lost with it.
  if (!folder_existed) {
    if (Result<void> synced = platform::sync_directory(platform::parent_folder(folder)); !synced) {
      return error_in_context(synced.error(),
                              fmt::format("Could not sync the parent of the journal folder {}",
                                          base::quoted_text(folder)));
    }
  }
  const std::string run_id = new_run_id();
  const std::string header =
      header_line(command, run_id, utc_text(std::chrono::system_clock::now()));
  Error last;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string path = child_path(folder, new_journal_name());
    Result<platform::LockedFile> file = platform::LockedFile::create(path, header);
    if (file) {
      auto state = std::make_unique<State>();
      state->file.emplace(std::move(*file));
      state->run_id = run_id;
      kLog.debug("journal {} created", base::quoted_text(path));
      return BackupJournal(std::move(state));
    }
    last = error_in_context(
        file.error(), fmt::format("Could not create the journal {}", base::quoted_text(path)));
    if (file.error().code != EEXIST && file.error().code != EWOULDBLOCK) break;
  }
  return last;
}

std::string BackupJournal::path() const {
  if (!state_) return {};
  std::lock_guard lock(state_->mutex);
  return state_->file ? state_->file->path() : std::string();
}

std::string BackupJournal::run_id() const { return state_ ? state_->run_id : std::string(); }

Result<void> BackupJournal::record(const std::vector<JournalGroup>& groups,
                                   const std::vector<JournalEntry>& entries) {
  if (!state_) return plain_error("The journal is closed");
  // A batch has thousands of lines, and no work of the batch starts before they are on disk: they
  // are checked and formatted on many threads, then joined in their order.
  std::vector<std::string> formatted(groups.size() + entries.size());
  std::vector<const std::string*> refused(formatted.size(), nullptr);
  tbb::parallel_for(std::size_t{0}, formatted.size(), [&](std::size_t at) {
    if (at < groups.size()) {
      const JournalGroup& group = groups[at];
      for (const std::string* text :
           {&group.original, &group.extension, &group.hash, &group.kept, &group.kept_volume}) {
        if (!storable(*text)) refused[at] = text;
      }
      if (refused[at] == nullptr) formatted[at] = group_line(group);
    } else {
      const JournalEntry& entry = entries[at - groups.size()];
      for (const std::string* text : {&entry.path, &entry.backup, &entry.sent, &entry.volume}) {
        if (!storable(*text)) refused[at] = text;
      }
      if (refused[at] == nullptr) formatted[at] = move_line(entry);
    }
  });
  std::size_t length = 0;
  for (std::size_t at = 0; at < formatted.size(); ++at) {
    if (refused[at] != nullptr) {
      return plain_error(fmt::format("Cannot journal {}: not valid UTF-8 without NUL",
                                     base::quoted_text(*refused[at])));
    }
    length += formatted[at].size();
  }
  std::string lines;
  lines.reserve(length);
  for (const std::string& line : formatted) lines += line;
  if (lines.empty()) return {};
  std::lock_guard lock(state_->mutex);
  if (Result<void> written = state_->append(lines); !written) {
    return error_in_context(written.error(), "Could not write the journal");
  }
  if (Result<void> synced = state_->file->sync(); !synced) {
    state_->any_failed = true;
    return error_in_context(synced.error(), "Could not sync the journal");
  }
  for (const JournalEntry& entry : entries) state_->moving.insert(entry.group);
  return {};
}

Result<void> BackupJournal::finish(std::uint64_t group, const DedupeFileGroup* result) {
  if (!state_) return plain_error("The journal is closed");
  // Formatted before the lock: a group's record may be long, and other groups finish meanwhile.
  const std::string line = done_line(group, result);
  std::lock_guard lock(state_->mutex);
  if (Result<void> written = state_->append(line); !written) {
    kLog.warn("could not write the end of group {} to the journal: {}", group,
              written.error().message);
    return error_in_context(written.error(), "Could not write the journal");
  }
  state_->done.insert(group);
  if (result != nullptr && !result->linked.empty()) state_->linked.insert(group);
  return {};
}

Result<void> BackupJournal::sync() {
  if (!state_) return plain_error("The journal is closed");
  std::lock_guard lock(state_->mutex);
  if (!state_->file) return plain_error("The journal is closed");
  Result<void> synced = state_->file->sync();
  if (!synced) state_->any_failed = true;
  return synced;
}

void BackupJournal::settle_from_disk(std::uint64_t group) {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->from_disk.insert(group);
}

void BackupJournal::release() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->file.reset();
}

std::optional<std::string> default_journal_folder() {
  const std::optional<std::string> data = platform::application_data_directory();
  if (!data) return std::nullopt;
  return child_path(*data, "journal");
}

namespace {

struct JournalContent {
  std::uint64_t version = 0;
  std::string command;  // empty in format 1
  std::string run_id;
  std::string date;
  std::vector<JournalEntry> moves;
  std::map<std::uint64_t, JournalGroup> groups;
  // Finished groups, with their record (as written) when the done line holds one.
  std::map<std::uint64_t, std::optional<nlohmann::json>> done;
  std::set<std::uint64_t> recorded;
};

bool is_count(const nlohmann::json& value) { return value.is_number_unsigned(); }

bool is_text(const nlohmann::json& value) {
  return value.is_string() && storable(value.get_ref<const std::string&>());
}

bool is_path_text(const nlohmann::json& value) {
  return is_text(value) && !value.get_ref<const std::string&>().empty();
}

bool has(const nlohmann::json& value, const char* name, bool (*check)(const nlohmann::json&)) {
  const auto found = value.find(name);
  return found != value.end() && check(*found);
}

std::optional<DedupeFileGroup> read_group_record(const nlohmann::json& value) {
  const Result<json::JsonValue> parsed = json::parse_json(value.dump());
  if (!parsed) return std::nullopt;
  Result<DedupeFileGroup> record = json::read_json<DedupeFileGroup>(*parsed);
  if (!record) return std::nullopt;
  return std::move(*record);
}

void read_line_of_format_2(const nlohmann::json& value, JournalContent& content) {
  if (has(value, "done", is_count)) {
    std::optional<nlohmann::json> record;
    if (const auto result = value.find("result"); result != value.end()) record = *result;
    content.done[value["done"].get<std::uint64_t>()] = std::move(record);
  } else if (const auto recorded = value.find("recorded");
             recorded != value.end() && recorded->is_array()) {
    for (const nlohmann::json& group : *recorded) {
      if (is_count(group)) content.recorded.insert(group.get<std::uint64_t>());
    }
  } else if (has(value, "group", is_count) && has(value, "path", is_path_text) &&
             has(value, "backup", is_path_text) && has(value, "sent", is_text) &&
             has(value, "device", is_count) && has(value, "inode", is_count)) {
    JournalEntry entry{value["group"].get<std::uint64_t>(),
                       value["path"].get<std::string>(),
                       value["backup"].get<std::string>(),
                       value["sent"].get<std::string>(),
                       value["device"].get<std::uint64_t>(),
                       value["inode"].get<std::uint64_t>(),
                       std::nullopt};
    // Not written by earlier versions (nor the length and volume by restores of those).
    if (const auto modified = value.find("modified_ns");
        modified != value.end() && modified->is_number_integer()) {
      entry.modified_ns = modified->get<std::int64_t>();
    }
    if (has(value, "len", is_count)) entry.len = value["len"].get<std::uint64_t>();
    if (has(value, "volume", is_text)) entry.volume = value["volume"].get<std::string>();
    content.moves.push_back(std::move(entry));
  } else if (has(value, "group", is_count) && has(value, "original", is_text) &&
             has(value, "extension", is_text) && has(value, "hash", is_text) &&
             has(value, "kept", is_text) && has(value, "kept_device", is_count) &&
             has(value, "kept_inode", is_count) && has(value, "len", is_count)) {
    const std::uint64_t group = value["group"].get<std::uint64_t>();
    JournalGroup read{group,
                      value["original"].get<std::string>(),
                      value["extension"].get<std::string>(),
                      value["hash"].get<std::string>(),
                      value["kept"].get<std::string>(),
                      value["kept_device"].get<std::uint64_t>(),
                      value["kept_inode"].get<std::uint64_t>(),
                      value["len"].get<std::uint64_t>(),
                      std::nullopt,
                      {}};
    if (const auto modified = value.find("kept_modified_ns");
        modified != value.end() && modified->is_number_integer()) {
      read.kept_modified_ns = modified->get<std::int64_t>();
    }
    if (has(value, "kept_volume", is_text)) {
      read.kept_volume = value["kept_volume"].get<std::string>();
    }
    content.groups[group] = std::move(read);
  }
}

void read_line_of_format_1(const nlohmann::json& value, JournalContent& content) {
  if (value.size() == 1 && has(value, "done", is_count)) {
    content.done[value["done"].get<std::uint64_t>()] = std::nullopt;
  } else if (value.size() == 3 && has(value, "group", is_count) &&
             has(value, "path", is_path_text) && has(value, "backup", is_path_text)) {
    content.moves.push_back(JournalEntry{
        value["group"].get<std::uint64_t>(), value["path"].get<std::string>(),
        value["backup"].get<std::string>(), value["path"].get<std::string>(), 0, 0, std::nullopt});
  }
}

// The lines of a journal; an error when its first line is not the header of a known format.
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
      if (!value.is_object() || !has(value, "journal", is_count)) {
        return plain_error("its first line is not a journal header");
      }
      content.version = value["journal"].get<std::uint64_t>();
      if (content.version == kFormatVersion) {
        if (!has(value, "command", is_text) || !has(value, "run_id", is_text) ||
            !has(value, "date", is_text)) {
          return plain_error("its header is incomplete");
        }
        content.command = value["command"].get<std::string>();
        content.run_id = value["run_id"].get<std::string>();
        content.date = value["date"].get<std::string>();
      } else if (content.version != kFirstFormatVersion) {
        return plain_error(fmt::format("it is of another format ({})", value["journal"].dump()));
      }
      continue;
    }
    if (!value.is_object()) continue;  // torn or foreign: ignored
    if (content.version == kFirstFormatVersion) {
      read_line_of_format_1(value, content);
    } else {
      read_line_of_format_2(value, content);
    }
  }
  if (first) return plain_error("it is empty");
  return content;
}

enum class Outcome { kSettled, kWaiting };

class Settler {
 public:
  // `trust_done_lines`: for a call settling its own journal right after its work, whose done
  // lines are written only once their groups' changes are durable and whose outcome for those
  // groups has been answered: their entries are left as the work left them.
  // `from_disk`: groups whose done lines are not trusted all the same.
  Settler(platform::FileOperations& files, SettleReport& report, bool trust_done_lines = false,
          std::set<std::uint64_t> from_disk = {})
      : files_(files),
        report_(report),
        trust_done_lines_(trust_done_lines),
        from_disk_(std::move(from_disk)) {}

  // Settles one journal of a dead writer; its run when `give_run` and it has groups to record.
  // Nothing when the journal is live, gone, unreadable or has nothing to record.
  std::optional<LeftRun> settle_journal(const std::string& journal, bool give_run) {
    Result<std::optional<platform::LockedFile>> locked = platform::LockedFile::try_open(journal);
    if (!locked) {
      // Settled and removed by another settler since the listing.
      if (locked.error().kind() == ErrorKind::kNotFound) return std::nullopt;
      leave_journal(journal, locked.error().message);
      return std::nullopt;
    }
    if (!locked->has_value()) return std::nullopt;  // its holder is alive
    platform::LockedFile& file = **locked;
    const Result<std::string> text = file.read_all();
    if (!text) {
      leave_journal(journal, text.error().message);
      return std::nullopt;
    }
    const Result<JournalContent> content = parse_journal(*text);
    if (!content) {
      leave_journal(journal, content.error().message);
      return std::nullopt;
    }
    kLog.debug("settling the journal {}", base::quoted_text(journal));
    content_ = &*content;
    const bool first_format = content->version == kFirstFormatVersion;
    std::set<std::uint64_t> waiting_groups;
    std::uint64_t waiting = 0;
    // Entries are settled from what the disk shows, done lines or not: a journal left behind
    // may hold a done line that reached its disk before the changes it speaks of reached theirs
    // (another drive, a power cut), and a backup that still holds its file is settled whatever
    // the journal says. Journals of the first format cannot tell whose file a backup is, so only
    // their unfinished entries count.
    std::vector<const JournalEntry*> settled;
    for (const JournalEntry& entry : content->moves) {
      const bool trusted = trust_done_lines_ && !from_disk_.contains(entry.group);
      if ((first_format || trusted) && content->done.contains(entry.group)) continue;
      const Outcome outcome = first_format ? settle_first_format(entry) : settle_entry(entry);
      if (outcome == Outcome::kWaiting) {
        waiting_groups.insert(entry.group);
        ++waiting;
        report_.waiting.push_back(entry);
      } else {
        settled.push_back(&entry);
      }
    }

    LeftRun left{journal, DedupeRun{0, {}, content->run_id, content->date}, {}};
    if (content->command == "dedupe") {
      for (const auto& [number, group] : content->groups) {
        if (content->recorded.contains(number) || waiting_groups.contains(number)) continue;
        // Mid-session, whether anything waits for its record is all that counts.
        if (!give_run && has_linked_record(*content, number)) {
          left.groups.push_back(number);
          continue;
        }
        DedupeFileGroup record = record_of(*content, group);
        if (record.linked.empty()) continue;
        left.run.space_saved += record.space_saved;
        left.run.groups.push_back(std::move(record));
        left.groups.push_back(number);
      }
    }

    // Before the journal can go, what settled its entries must be on the disk: a move back or a
    // removal that a power cut loses would otherwise be lost with the journal, and a drive that
    // fails to confirm it keeps the journal until it answers again.
    if (waiting == 0 && left.groups.empty()) waiting = confirm(settled);
    content_ = nullptr;

    if (waiting == 0 && left.groups.empty()) {
      if (Result<void> removed = file.remove(); !removed) {
        // Settling it again later finds every entry already settled.
        kLog.warn("could not remove the settled journal {}: {}", base::quoted_text(journal),
                  removed.error().message);
      }
      ++report_.journals_settled;
      return std::nullopt;
    }
    ++report_.journals_kept;
    if (waiting > 0) {
      kLog.warn("kept the journal {}: {} of its entries wait to be settled",
                base::quoted_text(journal), waiting);
    }
    if (left.groups.empty()) return std::nullopt;
    if (!give_run) {
      kLog.info("kept the journal {}: {} linked groups of its run wait for the next start",
                base::quoted_text(journal), left.groups.size());
      return std::nullopt;
    }
    return left;
  }

  // A creator killed between making its file and naming it left nothing worth keeping.
  void remove_leftover(const std::string& temporary) {
    Result<std::optional<platform::LockedFile>> locked = platform::LockedFile::try_open(temporary);
    if (!locked || !locked->has_value()) return;
    if (Result<void> removed = (*locked)->remove(); removed) {
      kLog.info("removed the unfinished journal {}", base::quoted_text(temporary));
    } else {
      kLog.warn("could not remove the unfinished journal {}: {}", base::quoted_text(temporary),
                removed.error().message);
    }
  }

 private:
  static bool has_linked_record(const JournalContent& content, std::uint64_t group) {
    const auto done = content.done.find(group);
    if (done == content.done.end() || !done->second || !done->second->is_object()) return false;
    const auto linked = done->second->find("linked");
    return linked != done->second->end() && linked->is_array() && !linked->empty();
  }

  // Syncs the folders of the settled entries (each once); answers how many entries a failed
  // sync leaves unconfirmed, which then wait.
  std::uint64_t confirm(const std::vector<const JournalEntry*>& settled) {
    std::map<std::string, std::vector<const JournalEntry*>> by_folder;
    for (const JournalEntry* entry : settled) {
      by_folder[std::string(platform::parent_folder(entry->backup))].push_back(entry);
      const std::string path_folder(platform::parent_folder(entry->path));
      if (path_folder != platform::parent_folder(entry->backup)) {
        by_folder[path_folder].push_back(entry);
      }
    }
    std::set<const JournalEntry*> unconfirmed;
    for (const auto& [folder, entries] : by_folder) {
      if (Result<void> synced = files_.sync_folder(folder); !synced) {
        for (const JournalEntry* entry : entries) {
          if (!unconfirmed.insert(entry).second) continue;
          (void)wait(*entry, fmt::format("its drive did not confirm the folder {}: {}",
                                         base::quoted_text(folder), synced.error().message));
          report_.waiting.push_back(*entry);
        }
      }
    }
    return unconfirmed.size();
  }

  // Whether `found` is the file that a journal line knew as device:inode with `len`, `modified`
  // and `volume`, possibly on its drive mounted again under another device number. `path` is
  // where it was found, for its drive's volume id.
  bool same_file(const platform::FileStatus& found, const std::string& path, std::uint64_t device,
                 std::uint64_t inode, std::optional<std::uint64_t> len,
                 std::optional<std::int64_t> modified, const std::string& volume) {
    if (found.inode != inode) return false;
    if (found.device == device) return true;
    if (!volume.empty()) {
      const Result<std::string> now = files_.volume_id(path);
      if (now && !now->empty()) return *now == volume;
    }
    // A drive without a volume id: the same inode number with the same length and modification
    // time, to the nanosecond, is the same file.
    return len && modified && found.len == *len && found.modified_ns == *modified;
  }

  bool is_entry_file(const platform::FileStatus& found, const std::string& path,
                     const JournalEntry& entry) {
    return same_file(found, path, entry.device, entry.inode, entry.len, entry.modified_ns,
                     entry.volume);
  }

  bool is_kept_file(const platform::FileStatus& found, const std::string& path,
                    const JournalGroup& group) {
    return same_file(found, path, group.kept_device, group.kept_inode, group.len,
                     group.kept_modified_ns, group.kept_volume);
  }

  // The group's record: its done line's, else what the disk shows.
  DedupeFileGroup record_of(const JournalContent& content, const JournalGroup& group) {
    if (const auto done = content.done.find(group.group);
        done != content.done.end() && done->second) {
      if (std::optional<DedupeFileGroup> record = read_group_record(*done->second)) {
        return std::move(*record);
      }
    }
    DedupeFileGroup record;
    record.extension = group.extension;
    record.original = group.original;
    record.hash = group.hash;
    for (const JournalEntry& entry : content.moves) {
      if (entry.group != group.group) continue;
      const Result<platform::FileStatus> now = files_.entry_status(entry.path);
      if (!now || !is_kept_file(*now, entry.path, group)) continue;
      record.linked.push_back(DeleteResult{
          group.original, entry.sent, platform::to_local_time(std::chrono::system_clock::now()),
          group.extension, group.len,
          entry.modified_ns ? std::optional(modified_time_of(*entry.modified_ns)) : std::nullopt});
      record.space_saved += group.len;
    }
    return record;
  }

  // A backup that is not there: nothing to do when its folder is there on the entry's drive;
  // otherwise the drive (or a folder on the way) is away, and the file may come back with it.
  Outcome backup_missing(const JournalEntry& entry, bool know_device) {
    const std::string folder(platform::parent_folder(entry.backup));
    const Result<platform::FileStatus> found = files_.status(folder);
    if (!found) {
      return wait(entry, fmt::format("its folder cannot be looked at: {}", found.error().message));
    }
    if (found->kind != platform::FileKind::kDirectory) {
      return wait(entry, "its folder is not a folder");
    }
    if (know_device && found->device != entry.device && !on_entry_drive(entry, folder)) {
      return wait(entry, "its folder is on another drive (is the file's drive mounted?)");
    }
    kLog.debug("backup {} of {} is gone: nothing to do", base::quoted_text(entry.backup),
               base::quoted_text(entry.path));
    return Outcome::kSettled;
  }

  // Whether `folder`, on another device number than the entry's, is on the entry's drive all
  // the same: the drive's volume id says so, or, on a drive without one, the entry's path holds
  // a file the journal knows (the entry's own or, for a deletion, its group's kept copy).
  bool on_entry_drive(const JournalEntry& entry, const std::string& folder) {
    if (!entry.volume.empty()) {
      const Result<std::string> now = files_.volume_id(folder);
      if (now && !now->empty()) return *now == entry.volume;
    }
    const Result<platform::FileStatus> at_path = files_.entry_status(entry.path);
    if (!at_path) return false;
    if (is_entry_file(*at_path, entry.path, entry)) return true;
    if (content_ == nullptr) return false;
    const auto group = content_->groups.find(entry.group);
    return group != content_->groups.end() && is_kept_file(*at_path, entry.path, group->second);
  }

  Outcome settle_entry(const JournalEntry& entry) {
    const Result<platform::FileStatus> backup = files_.entry_status(entry.backup);
    if (!backup) {
      if (backup.error().kind() == ErrorKind::kNotFound) return backup_missing(entry, true);
      return wait(entry, fmt::format("the backup cannot be looked at: {}", backup.error().message));
    }
    if (!is_entry_file(*backup, entry.backup, entry)) {
      if (backup->inode == entry.inode && backup->device != entry.device) {
        // Perhaps the file itself, on a drive that came back under another device number, but
        // nothing else tells it: not sure enough to act on, and not to be forgotten either.
        return wait(entry, "the backup has the moved file's inode number, but on another device");
      }
      kLog.info("passed over {}: it is not the file that {} left there",
                base::quoted_text(entry.backup), base::quoted_text(entry.path));
      return Outcome::kSettled;
    }
    const Result<platform::FileStatus> path = files_.entry_status(entry.path);
    if (!path) {
      if (path.error().kind() != ErrorKind::kNotFound) {
        return wait(entry, fmt::format("the path cannot be looked at: {}", path.error().message));
      }
      return move_back(entry);
    }
    if (path->kind != platform::FileKind::kFile) {
      return leave(entry, "the path is not a regular file");
    }
    if (backup->kind != platform::FileKind::kFile) {
      return leave(entry, "the backup is not a regular file");
    }
    // Two names of one file: removing the backup could take the only copy of the data.
    if (path->device == backup->device && path->inode == backup->inode) {
      return leave(entry, "the path and the backup are the same file");
    }
    const Result<bool> same = files_.same_content(entry.path, entry.backup);
    if (!same) {
      return wait(entry,
                  fmt::format("the contents could not be compared: {}", same.error().message));
    }
    if (!*same) return leave(entry, "the path holds other content than the backup");
    if (Result<void> removed = files_.remove(entry.backup); !removed) {
      return wait(entry,
                  fmt::format("the backup could not be removed: {}", removed.error().message));
    }
    kLog.info("removed the backup {}: {} holds the same content", base::quoted_text(entry.backup),
              base::quoted_text(entry.path));
    ++report_.backups_removed;
    return Outcome::kSettled;
  }

  // Without the identity of the file moved, a backup is only ever moved back to a free path;
  // one beside a taken path may be another entry's file and stays, and so does its entry.
  Outcome settle_first_format(const JournalEntry& entry) {
    const Result<platform::FileStatus> backup = files_.entry_status(entry.backup);
    if (!backup) {
      if (backup.error().kind() == ErrorKind::kNotFound) return backup_missing(entry, false);
      return wait(entry, fmt::format("the backup cannot be looked at: {}", backup.error().message));
    }
    const Result<platform::FileStatus> path = files_.entry_status(entry.path);
    if (!path) {
      if (path.error().kind() != ErrorKind::kNotFound) {
        return wait(entry, fmt::format("the path cannot be looked at: {}", path.error().message));
      }
      return move_back(entry);
    }
    return wait(entry,
                "the path is taken and this older journal cannot tell whose file the backup is");
  }

  Outcome move_back(const JournalEntry& entry) {
    if (Result<void> moved = files_.rename_no_replace(entry.backup, entry.path); !moved) {
      return wait(entry,
                  fmt::format("the backup could not be moved back: {}", moved.error().message));
    }
    kLog.info("moved the backup {} back to {}", base::quoted_text(entry.backup),
              base::quoted_text(entry.path));
    ++report_.backups_moved_back;
    return Outcome::kSettled;
  }

  // Settled by leaving both files as they are: no later try would change this.
  Outcome leave(const JournalEntry& entry, std::string_view why) {
    std::string message =
        fmt::format("left the backup {} of {} as it is: {}", base::quoted_text(entry.backup),
                    base::quoted_text(entry.path), why);
    kLog.warn("{}", message);
    ++report_.entries_left;
    report_.messages.push_back(std::move(message));
    return Outcome::kSettled;
  }

  Outcome wait(const JournalEntry& entry, std::string_view why) {
    std::string message =
        fmt::format("the backup {} of {} waits: {}", base::quoted_text(entry.backup),
                    base::quoted_text(entry.path), why);
    kLog.warn("{}", message);
    ++report_.entries_waiting;
    report_.messages.push_back(std::move(message));
    return Outcome::kWaiting;
  }

  void leave_journal(const std::string& journal, std::string_view why) {
    std::string message =
        fmt::format("left the journal {} as it is: {}", base::quoted_text(journal), why);
    kLog.warn("{}", message);
    report_.messages.push_back(std::move(message));
  }

  platform::FileOperations& files_;
  SettleReport& report_;
  const JournalContent* content_ = nullptr;  // the journal being settled
  bool trust_done_lines_ = false;
  std::set<std::uint64_t> from_disk_;
};

// Settles every journal in `folder`, answering the runs to record when `give_runs`.
std::vector<LeftRun> settle_folder(const std::string& folder, platform::FileOperations& files,
                                   SettleReport& report, bool give_runs) {
  std::vector<LeftRun> runs;
  Result<std::vector<platform::DirectoryEntry>> listing = platform::list_directory(folder);
  if (!listing) {
    // No folder, no journals; a file where a folder should be is a fault worth telling.
    if (listing.error().code == ENOENT) return runs;
    std::string message = fmt::format("could not list the journal folder {}: {}",
                                      base::quoted_text(folder), listing.error().message);
    kLog.warn("{}", message);
    report.messages.push_back(std::move(message));
    return runs;
  }
  // A fixed order keeps what a settling does reproducible.
  std::sort(listing->begin(), listing->end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  Settler settler(files, report);
  for (const platform::DirectoryEntry& entry : *listing) {
    if (entry.kind != platform::FileKind::kFile) continue;
    if (entry.name.ends_with(kJournalSuffix)) {
      if (std::optional<LeftRun> run =
              settler.settle_journal(child_path(folder, entry.name), give_runs)) {
        runs.push_back(std::move(*run));
      }
    } else if (entry.name.ends_with(kTemporarySuffix)) {
      settler.remove_leftover(child_path(folder, entry.name));
    }
  }
  return runs;
}

}  // namespace

SettleReport settle_journals(const std::string& folder, platform::FileOperations& files) {
  SettleReport report;
  (void)settle_folder(folder, files, report, false);
  return report;
}

std::vector<LeftRun> settle_at_start(const std::string& folder, platform::FileOperations& files,
                                     SettleReport* report) {
  SettleReport own;
  std::vector<LeftRun> runs = settle_folder(folder, files, report != nullptr ? *report : own, true);
  // A run reaches the history only with its paths in the record a restore trusts; one whose paths
  // cannot be written now stays in its journal for the next start.
  const std::string record = linked_paths_record_beside(folder);
  std::erase_if(runs, [&record](const LeftRun& left) {
    const Result<void> recorded = record_linked_paths(record, left.run.run_id, left.run.groups);
    if (!recorded) {
      kLog.error(
          "the paths of the run {} could not be recorded; it is kept in {} for the next "
          "start: {}",
          base::visible_text(left.run.run_id), base::quoted_text(left.journal),
          recorded.error().message);
    }
    return !recorded;
  });
  return runs;
}

Result<void> mark_recorded(const std::string& journal, const std::vector<std::uint64_t>& groups,
                           platform::FileOperations& files) {
  {
    Result<std::optional<platform::LockedFile>> locked = platform::LockedFile::try_open(journal);
    if (!locked) {
      if (locked.error().kind() == ErrorKind::kNotFound) return {};
      return error_in_context(
          locked.error(), fmt::format("Could not open the journal {}", base::quoted_text(journal)));
    }
    if (!locked->has_value()) {
      return plain_error(fmt::format("The journal {} is in use", base::quoted_text(journal)));
    }
    platform::LockedFile& file = **locked;
    const Result<std::string> text = file.read_all();
    if (!text) return error_in_context(text.error(), "Could not read the journal");
    // A last line torn by the crash must not swallow this one.
    const std::string line = text->empty() || text->back() == '\n' ? recorded_line(groups)
                                                                   : "\n" + recorded_line(groups);
    if (Result<void> written = file.append(line); !written) {
      return error_in_context(written.error(), "Could not write the journal");
    }
    if (Result<void> synced = file.sync(); !synced) {
      return error_in_context(synced.error(), "Could not sync the journal");
    }
  }
  SettleReport report;
  (void)Settler(files, report).settle_journal(journal, false);
  return {};
}

SettleReport BackupJournal::settle(platform::FileOperations& files,
                                   const std::vector<std::uint64_t>& recorded) {
  SettleReport report;
  if (!state_) return report;
  std::string journal;
  std::set<std::uint64_t> from_disk;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->file) return report;
    journal = state_->file->path();
    from_disk = state_->from_disk;
    // Every group's changes are durable and answered: nothing in the file is left to settle.
    if (state_->all_done(recorded)) {
      platform::LockedFile file = std::move(*state_->file);
      state_->file.reset();
      if (Result<void> removed = file.remove(); !removed) {
        kLog.warn("could not remove the settled journal {}: {}", base::quoted_text(journal),
                  removed.error().message);
        return report;  // settled later: every entry is settled already
      }
      ++report.journals_settled;
      return report;
    }
    if (!recorded.empty()) {
      Result<void> marked = state_->append(recorded_line(recorded));
      if (marked) marked = state_->file->sync();
      if (!marked) {
        // The next start finds the run in the history already: adding it again changes nothing.
        kLog.warn("could not mark the recorded groups in the journal {}: {}",
                  base::quoted_text(journal), marked.error().message);
      }
    }
    state_->file.reset();  // the lock goes with the open file
  }
  (void)Settler(files, report, /*trust_done_lines=*/true, std::move(from_disk))
      .settle_journal(journal, false);
  return report;
}

}  // namespace twinsift::commands
