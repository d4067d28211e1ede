#include "plugins/store/store_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <variant>

#include "base/logging.h"
#include "base/quoted_text.h"
#include "base/visible_text.h"
#include "json/json_canonical.h"
#include "json/json_value_text.h"
#include "platform/create_directories.h"
#include "platform/filesystem.h"
#include "platform/os_error.h"
#include "platform/parent_folder.h"
#include "platform/sync_directory.h"
#include "plugins/store/store_patch.h"
#include "plugins/store/store_redo.h"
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
Result<StoreTexts> move_aside(const std::string& path, std::string_view why,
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
      return StoreTexts{};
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

Result<StoreTexts> read_store_file(const std::string& path, platform::FileOperations& files,
                                   std::chrono::system_clock::time_point now, bool* as_written,
                                   std::optional<platform::DataFileIdentity>* identity) {
  if (as_written != nullptr) *as_written = false;
  if (identity != nullptr) identity->reset();
  if (Result<void> settled = settle_redo(path); !settled) {
    return error_in_context(settled.error(), fmt::format("cannot read the store file `{}`", path));
  }
  platform::DataFileIdentity read_identity;
  Result<std::string> content = platform::read_data_file(path, &read_identity);
  if (!content) {
    if (content.error().kind() == ErrorKind::kNotFound) return StoreTexts{};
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
  bool changed = false;
  Result<std::string> canonical = json::canonical_json(std::move(*content), &changed);
  if (!canonical) return move_aside(path, "not JSON: " + canonical.error().message, files, now);
  if (canonical->empty() || canonical->front() != '{') {
    return move_aside(path, "not a JSON object", files, now);
  }
  StoreTexts keys;
  // The file is as written when its text was canonical and its keys came in ascending order,
  // each once: the order a save writes them in.
  bool in_order = !changed;
  std::string last_key;
  for (const json::CanonicalMember& member : json::canonical_members(*canonical)) {
    Result<json::JsonValue> name = json::parse_json(member.name);
    auto* key = name ? std::get_if<std::string>(&name->data) : nullptr;
    if (key == nullptr) return move_aside(path, "not a JSON object", files, now);  // never met
    if (!keys.empty() && *key <= last_key) in_order = false;
    last_key = *key;
    keys.insert_or_assign(std::move(*key), std::string(member.value));
  }
  if (as_written != nullptr) *as_written = in_order;
  if (identity != nullptr && in_order) *identity = read_identity;
  return keys;
}

std::string store_file_text(const StoreTexts& keys) {
  std::size_t size = 2;
  for (const auto& [key, value] : keys) size += key.size() + value.size() + 4;
  std::string text;
  text.reserve(size);
  store_file_pieces(keys, [&text](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

void store_file_pieces(const StoreTexts& keys,
                       const std::function<bool(std::string_view piece)>& piece) {
  if (!piece("{")) return;
  bool first = true;
  for (const auto& [key, value] : keys) {
    if (!first && !piece(",")) return;
    first = false;
    if (!piece(json::json_value_text(json::JsonValue{key})) || !piece(":") || !piece(value)) {
      return;
    }
  }
  (void)piece("}");
}

Result<StoreKeys> store_trees(const StoreTexts& keys) {
  StoreKeys trees;
  for (const auto& [key, value] : keys) {
    Result<json::JsonValue> tree = json::parse_json(value);
    if (!tree) return tree.error();
    trees.emplace(key, std::move(*tree));
  }
  return trees;
}

StoreTexts store_texts(const StoreKeys& keys) {
  StoreTexts texts;
  for (const auto& [key, value] : keys) texts.emplace(key, json::json_value_text(value));
  return texts;
}

Result<platform::DataFileIdentity> write_store_file(const std::string& path, const StoreTexts& keys,
                                                    const platform::ReplaceFault& fault,
                                                    const StoreDisk* disk) {
  const auto failed = [&](const Error& error) {
    return error_in_context(error, fmt::format("cannot save the store file `{}`", path));
  };
  if (Result<void> made = platform::create_directories(platform::parent_folder(path)); !made) {
    return failed(made.error());
  }
  // A journal left by a save cut short is done (or discarded) before anything else is written:
  // a whole save must not leave it to be done again on a file it no longer fits.
  if (Result<void> settled = settle_redo(path); !settled) return failed(settled.error());
  if (disk != nullptr) {
    Result<std::optional<platform::DataFileIdentity>> patched = save_in_place(path, keys, *disk);
    if (!patched) return failed(patched.error());
    if (patched->has_value()) return **patched;
  }
  platform::DataFileIdentity written;
  if (Result<void> replaced =
          platform::replace_data_file(path, store_file_text(keys), fault, &written);
      !replaced) {
    return failed(replaced.error());
  }
  return written;
}

}  // namespace twinsift::plugins::store
