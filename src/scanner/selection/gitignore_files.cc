/*
 * Locates and loads the user-wide exclusion file, and picks a folder's own ignore file.
 * find_global_ignore_file reads the two git configuration files in order and keeps the last
 * core.excludesfile value found. Read failures other than "not found" are folded into one status,
 * and the lookup goes on without them. load_global_ignore_rules reads whatever file that lookup
 * chose and parses it rooted at "/", merging the lookup's problems with its own read or parse
 * error. find_dir_ignore_file tries the two candidate names in a fixed order.
 */
#include "scanner/selection/gitignore_files.h"

#include <fmt/format.h>

#include <utility>

#include "platform/environment.h"
#include "platform/filesystem.h"
#include "scanner/paths/path.h"
#include "scanner/selection/git_config.h"

namespace twinsift::scanner {
namespace {

// A "/" is added only when `dir` lacks one, so "/" and "a" give "/a", not "//a".
std::string join(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.ends_with('/')) path += '/';
  path += name;
  return path;
}

// `problem` after those `status` holds already, "; " between them.
void add_problem(Result<void>& status, const Error& problem) {
  // An ok status simply becomes the problem; otherwise the messages chain, so "A" followed by "B"
  // gives "A; B".
  status = status.ok()
               ? problem
               : plain_error(fmt::format("{}; {}", status.error().message, problem.message));
}

bool is_regular_file(const std::string& path) {
  // Any status error counts as "not a regular file", the same as a folder or any other kind.
  const Result<platform::FileStatus> status = platform::file_status(path, true);
  return status.ok() && status->kind == platform::FileKind::kFile;
}

}  // namespace

GlobalIgnoreFile find_global_ignore_file() {
  GlobalIgnoreFile found;
  const std::optional<std::string> home = platform::home_directory();
  std::optional<std::string> config_dir = platform::environment_variable("XDG_CONFIG_HOME");
  // An empty XDG_CONFIG_HOME is treated like an unset one. With no home folder either, config_dir
  // stays empty, and no default "git/ignore" path can be formed.
  if (!config_dir || config_dir->empty()) {
    config_dir = home ? std::optional(join(*home, ".config")) : std::nullopt;
  }

  std::optional<std::string> setting;
  // git reads both and lets the later one win.
  for (const std::optional<std::string>& config_file :
       {config_dir ? std::optional(join(*config_dir, "git/config")) : std::nullopt,
        home ? std::optional(join(*home, ".gitconfig")) : std::nullopt}) {
    if (!config_file) continue;
    const Result<std::string> text = platform::read_file(*config_file);
    if (!text.ok()) {
      // A missing configuration file is normal and stays silent. Other failures are recorded, and
      // the loop still reads the next file.
      if (text.error().kind() != ErrorKind::kNotFound) {
        add_problem(found.status, error_in_context(text.error(), quote_path(*config_file)));
      }
      continue;
    }
    // A file without the key leaves the earlier value in place, so "~/.gitconfig" overrides only
    // when it sets the key itself.
    if (auto value = git_config_last_value(*text, "core", "excludesfile"))
      setting = std::move(value);
  }

  if (!setting) {
    if (config_dir) found.path = join(*config_dir, "git/ignore");
    return found;
  }
  if (setting->empty()) return found;
  if (*setting == "~" || setting->starts_with("~/")) {
    if (!home) {
      add_problem(found.status,
                  plain_error(fmt::format("cannot expand {}: the home folder is not known",
                                          quote_path(*setting))));
      return found;
    }
    // substr(1) keeps the "/", so with home "/h", "~/x" gives "/h/x" and "~" alone gives "/h".
    found.path = *home + setting->substr(1);
    return found;
  }
  found.path = std::move(setting);
  return found;
}

GitignoreLoad load_global_ignore_rules() {
  GlobalIgnoreFile file = find_global_ignore_file();
  // Starts from an empty rule set, so no path, or a missing file, yields no rules and an ok
  // status.
  GitignoreLoad load = gitignore_from_text("/", {});
  if (file.path) {
    const Result<std::string> text = platform::read_file(*file.path);
    if (text.ok()) {
      load = gitignore_from_text("/", *text);
      if (!load.status.ok()) {
        load.status = error_in_context(load.status.error(), quote_path(*file.path));
      }
    } else if (text.error().kind() != ErrorKind::kNotFound) {
      load.status = error_in_context(text.error(), quote_path(*file.path));
    }
  }
  // The lookup's problems come first in the combined message, followed by any read or parse error
  // of the file itself.
  if (!file.status.ok()) {
    Result<void> status = std::move(file.status);
    if (!load.status.ok()) add_problem(status, load.status.error());
    load.status = std::move(status);
  }
  return load;
}

std::optional<std::string> find_dir_ignore_file(std::string_view dir) {
  for (const std::string_view name : {".gitignore", ".fdignore"}) {
    std::string candidate = join(dir, name);
    if (is_regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace twinsift::scanner
