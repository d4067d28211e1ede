#include "plugins/store/store_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <variant>

#include "base/logging.h"
#include "base/quoted_text.h"
#include "base/visible_text.h"
#include "json/json_value_text.h"
#include "platform/create_directories.h"
#include "platform/filesystem.h"
#include "platform/os_error.h"
#include "platform/parent_folder.h"
#include "platform/sync_directory.h"
#include "plugins/store/utc_stamp.h"

namespace twinsift::plugins::store {
namespace {

constexpr base::LogTarget kLog("app::plugins::store");

// Enough for any number of mends within one second; beyond, something else is wrong.
constexpr int kMostAsideNames = 1000;

// Failures of a regular file that stay whatever one waits: such a file will never be read as it
// is. Anything else (EIO, EMFILE, ENOMEM ...) may pass and must not cost the user the file's keys.
bool is_lasting(const Error& error) { return error.code == EACCES || error.code == EPERM; }

// A folder (or a pipe, socket or device) at a store's name is no store file the page ever wrote:
// moving it would take it away from whoever keeps it there, so it stays and the store cannot be
// used until the user moves it.
Error not_a_store_file(const std::string& path, platform::FileKind kind) {
  const std::string_view what = kind == platform::FileKind::kDirectory
                                    ? "a folder"
                                    : "not a regular file (a pipe, socket or device)";
  return plain_error(fmt::format(
      "the store file `{}` is {}; it is left as it is, and the store can be used once it is "
      "moved away",
      path, what));
}

// Moves the unreadable file to a name of its own, so that the next save cannot replace it.
Result<StoreKeys> move_aside(const std::string& path, std::string_view why,
                             platform::FileOperations& files,
                             std::chrono::system_clock::time_point now) {
  const std::string base = path + ".unreadable-" + utc_stamp(now);
  for (int attempt = 0; attempt < kMostAsideNames; ++attempt) {
    const std::string aside = attempt == 0 ? base : fmt::format("{}-{}", base, attempt);
    Result<void> moved = files.rename_no_replace(path, aside);
    if (moved) {
      // The old name must not come back after a power loss while the keys start anew.
      (void)platform::sync_directory(platform::parent_folder(path));
      kLog.warn(
          "the store file {} cannot be read ({}); it was moved to {} and the store starts "
          "with no keys",
          base::quoted_text(path), base::visible_text(why), base::quoted_text(aside));
      return StoreKeys{};
    }
    if (moved.error().kind() != ErrorKind::kAlreadyExists) {
      return error_in_context(
          moved.error(),
          fmt::format("the store file `{}` cannot be read ({}) nor moved aside to `{}`", path, why,
                      aside));
    }
  }
  return platform::os_error(EEXIST, fmt::format("the store file `{}` cannot be read ({}) and every "
                                                "name to move it aside to is taken",
                                                path, why));
}

}  // namespace

Result<StoreKeys> read_store_file(const std::string& path, platform::FileOperations& files,
                                  std::chrono::system_clock::time_point now) {
  Result<std::string> content = platform::read_data_file(path);
  if (!content) {
    if (content.error().kind() == ErrorKind::kNotFound) return StoreKeys{};
    if (content.error().code == ELOOP) {
      return move_aside(path, "a symbolic link, which is never followed", files, now);
    }
    // Only a regular file is ever moved aside; what the name holds is asked without following
    // a link, as the read was.
    const Result<platform::FileStatus> status = platform::file_status(path, false);
    if (status && status->kind == platform::FileKind::kSymlink) {
      return move_aside(path, "a symbolic link, which is never followed", files, now);
    }
    if (status && status->kind != platform::FileKind::kFile) {
      return not_a_store_file(path, status->kind);
    }
    if (status && is_lasting(content.error())) {
      return move_aside(path, content.error().message, files, now);
    }
    return error_in_context(content.error(), fmt::format("cannot read the store file `{}`", path));
  }
  Result<json::JsonValue> parsed = json::parse_json(*content);
  if (!parsed) return move_aside(path, "not JSON: " + parsed.error().message, files, now);
  auto* object = std::get_if<json::JsonObject>(&parsed->data);
  if (object == nullptr) return move_aside(path, "not a JSON object", files, now);
  StoreKeys keys;
  for (json::JsonMember& member : *object) {
    keys.insert_or_assign(std::move(member.first), std::move(member.second));
  }
  return keys;
}

std::string store_file_text(const StoreKeys& keys) {
  // Written member by member: a copy of the values into one json::JsonValue would double the memory
  // a large history takes.
  std::string text = "{";
  for (const auto& [key, value] : keys) {
    if (text.size() > 1) text += ',';
    text += json::json_value_text(json::JsonValue{key});
    text += ':';
    text += json::json_value_text(value);
  }
  text += '}';
  return text;
}

Result<void> write_store_file(const std::string& path, const StoreKeys& keys,
                              const platform::ReplaceFault& fault) {
  const auto failed = [&](const Error& error) {
    return error_in_context(error, fmt::format("cannot save the store file `{}`", path));
  };
  if (Result<void> made = platform::create_directories(platform::parent_folder(path)); !made) {
    return failed(made.error());
  }
  if (Result<void> written = platform::replace_data_file(path, store_file_text(keys), fault);
      !written) {
    return failed(written.error());
  }
  return {};
}

}  // namespace twinsift::plugins::store
