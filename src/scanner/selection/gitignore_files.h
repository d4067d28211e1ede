// Where a walk's ignore rules come from: the user's global exclusion file, found the way git
// finds it, and the one ignore file a folder may hold.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "scanner/selection/gitignore.h"

namespace twinsift::scanner {

struct GlobalIgnoreFile {
  // Nothing when neither a setting nor a home or configuration folder names one.
  std::optional<std::string> path;
  // Ok, or an error telling of a configuration file that exists but could not be read, or of a
  // "~/" value without a known home folder. The lookup goes on with what it could read.
  Result<void> status;
};

// core.excludesFile from "$XDG_CONFIG_HOME/git/config" (XDG_CONFIG_HOME unset or empty:
// "~/.config") and then "~/.gitconfig", the later file winning, with a leading "~/" taken as
// the home folder; when unset, "git/ignore" in that configuration folder. An empty setting
// turns the global file off.
GlobalIgnoreFile find_global_ignore_file();

// The rules of the global exclusion file, rooted at the file-system root "/". A missing file
// gives no rules and no error; an unreadable one gives no rules and an error naming it.
GitignoreLoad load_global_ignore_rules();

// The ignore file that applies to the folder `dir`: "<dir>/.gitignore" when that is a regular
// file (links followed), else "<dir>/.fdignore" when that is one, else nothing.
std::optional<std::string> find_dir_ignore_file(std::string_view dir);

}  // namespace twinsift::scanner
