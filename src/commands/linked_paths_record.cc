#include "commands/linked_paths_record.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <utility>

#include "base/quoted_text.h"
#include "platform/append_file.h"
#include "platform/data_file.h"
#include "platform/parent_folder.h"

namespace twinsift::commands {
namespace {

constexpr std::string_view kRecordName = "linked-paths";

// Appends and rewrites in this process take turns, so that a rewrite never drops a line appended
// between its read and its rename, and two appends for one run never both add the same paths.
std::mutex& record_mutex() {
  static std::mutex mutex;
  return mutex;
}

struct RecordLine {
  std::string run_id;
  std::vector<std::string> paths;
};

// A line as parsed; nothing for a torn or foreign one.
std::optional<RecordLine> parse_line(std::string_view line) {
  const nlohmann::json value = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  const auto run_id = value.find("run_id");
  const auto paths = value.find("paths");
  if (run_id == value.end() || !run_id->is_string() || paths == value.end() || !paths->is_array()) {
    return std::nullopt;
  }
  RecordLine read{run_id->get<std::string>(), {}};
  if (read.run_id.empty()) return std::nullopt;  // no run in the history is known by no id
  for (const nlohmann::json& path : *paths) {
    if (path.is_string()) read.paths.push_back(path.get<std::string>());
  }
  return read;
}

// The run id of a line as this record writes it (`{"run_id":"<id>",` first), read without
// parsing the line; nothing for a line of another form. A record of years holds megabytes of
// other runs' paths, which a deletion or a restore never needs to parse.
std::optional<std::string_view> written_run_id(std::string_view line) {
  constexpr std::string_view kStart = R"({"run_id":")";
  if (!line.starts_with(kStart)) return std::nullopt;
  line.remove_prefix(kStart.size());
  const std::size_t end = line.find_first_of("\"\\");
  if (end == std::string_view::npos || line[end] != '"') return std::nullopt;
  return line.substr(0, end);
}

// Calls `each` with every line of `text`, the last one too when it has no end.
template <typename Each>
void for_each_line(std::string_view text, Each&& each) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    each(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

// The whole lines of the runs `wanted` accepts; a torn or foreign line is passed over.
template <typename Wanted>
std::vector<RecordLine> parse_record(std::string_view text, Wanted&& wanted) {
  std::vector<RecordLine> lines;
  for_each_line(text, [&](std::string_view line) {
    if (const std::optional<std::string_view> id = written_run_id(line); id && !wanted(*id)) {
      return;
    }
    std::optional<RecordLine> read = parse_line(line);
    if (read && wanted(std::string_view(read->run_id))) lines.push_back(std::move(*read));
  });
  return lines;
}

std::string line_text(std::string_view run_id, const std::vector<std::string>& paths) {
  // The id first, so that a person reading the file sees which run a line is of.
  nlohmann::ordered_json line = nlohmann::ordered_json::object();
  line["run_id"] = run_id;
  line["paths"] = paths;
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// The record's text; empty when there is none yet.
Result<std::string> read_record(const std::string& record) {
  Result<std::string> text = platform::read_data_file(record);
  if (!text && text.error().kind() == ErrorKind::kNotFound) return std::string();
  if (!text) {
    return error_in_context(text.error(),
                            fmt::format("Could not read the record {}", base::quoted_text(record)));
  }
  return text;
}

}  // namespace

std::string linked_paths_record_beside(std::string_view journal_folder) {
  const std::string_view parent = platform::parent_folder(journal_folder);
  if (parent == "/") return fmt::format("/{}", kRecordName);
  return fmt::format("{}/{}", parent, kRecordName);
}

Result<void> record_linked_paths(const std::string& record, std::string_view run_id,
                                 const std::vector<DedupeFileGroup>& groups) {
  if (run_id.empty()) return plain_error("A run without an id cannot be recorded");
  const std::lock_guard lock(record_mutex());
  const Result<std::string> text = read_record(record);
  if (!text) return text.error();
  std::set<std::string, std::less<>> held;
  for (RecordLine& line :
       parse_record(*text, [run_id](std::string_view id) { return id == run_id; })) {
    for (std::string& path : line.paths) held.insert(std::move(path));
  }
  std::vector<std::string> added;
  const auto add = [&](const std::string& path) {
    if (held.insert(path).second) added.push_back(path);
  };
  for (const DedupeFileGroup& group : groups) {
    if (group.linked.empty()) continue;
    add(group.original);
    for (const DeleteResult& linked : group.linked) add(linked.path);
  }
  if (added.empty()) return {};

  // A last line torn by a crash must not swallow this one.
  std::string line = line_text(run_id, added);
  if (!text->empty() && text->back() != '\n') line.insert(line.begin(), '\n');
  const Result<platform::AppendFile> file = platform::AppendFile::open(record);
  if (!file) {
    return error_in_context(file.error(),
                            fmt::format("Could not open the record {}", base::quoted_text(record)));
  }
  if (Result<void> written = file->append(line); !written) {
    return error_in_context(
        written.error(), fmt::format("Could not write the record {}", base::quoted_text(record)));
  }
  if (Result<void> synced = file->sync(); !synced) {
    return error_in_context(synced.error(),
                            fmt::format("Could not sync the record {}", base::quoted_text(record)));
  }
  return {};
}

Result<RecordedPaths> linked_paths_of_runs(const std::string& record,
                                           const std::unordered_set<std::string>& run_ids) {
  const Result<std::string> text = [&record] {
    const std::lock_guard lock(record_mutex());
    return read_record(record);
  }();
  if (!text) return text.error();
  RecordedPaths recorded;
  const auto wanted = [&run_ids](std::string_view id) { return run_ids.contains(std::string(id)); };
  for (RecordLine& line : parse_record(*text, wanted)) {
    for (std::string& path : line.paths) recorded.add(std::move(path));
  }
  return recorded;
}

Result<void> keep_only_runs(const std::string& record,
                            const std::unordered_set<std::string>& run_ids) {
  const std::lock_guard lock(record_mutex());
  const Result<std::string> text = read_record(record);
  if (!text) return text.error();
  const auto wanted = [&run_ids](std::string_view id) { return run_ids.contains(std::string(id)); };
  // Torn lines alone are no reason to write: the next append starts a line of its own anyway.
  // Most starts drop nothing, which the ids tell without parsing the lines that stay.
  bool dropped = false;
  for_each_line(*text, [&](std::string_view line) {
    if (dropped) return;
    const std::optional<std::string_view> id = written_run_id(line);
    if (id && wanted(*id)) return;
    const std::optional<RecordLine> read = parse_line(line);
    dropped = read && !wanted(std::string_view(read->run_id));
  });
  if (!dropped) return {};
  std::string kept;
  for (const RecordLine& line : parse_record(*text, wanted)) {
    kept += line_text(line.run_id, line.paths);
  }
  if (Result<void> replaced = platform::replace_data_file(record, kept); !replaced) {
    return error_in_context(replaced.error(), fmt::format("Could not rewrite the record {}",
                                                          base::quoted_text(record)));
  }
  return {};
}

}  // namespace twinsift::commands
