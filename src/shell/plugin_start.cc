/*
 * Takes the instance lock and starts the plugins, folding each failure into an outcome. Making the
 * lock's folder, taking the lock and starting the plugins come in that order, so a lock held
 * elsewhere is found before any plugin runs.
 */
#include "shell/plugin_start.h"

#include <string>
#include <utility>

#include "platform/create_directories.h"
#include "platform/parent_folder.h"

namespace twinsift::shell {
namespace {

PluginStart unwritable(Error cause, std::optional<platform::InstanceLock> lock = std::nullopt) {
  return PluginStart{PluginStart::Outcome::kDataFolderUnwritable, std::move(lock),
                     std::move(cause)};
}

}  // namespace

PluginStart start_plugins(std::string_view instance_lock, PluginHost& host,
                          const std::shared_ptr<AppHandle>& app) {
  if (instance_lock.empty()) {
    if (Result<void> started = host.initialize(app); !started) {
      return PluginStart{PluginStart::Outcome::kFailed, std::nullopt, started.error()};
    }
    return PluginStart{PluginStart::Outcome::kStarted, std::nullopt, std::nullopt};
  }
  // The lock file's parent folder is created, not the file itself.
  if (Result<void> made = platform::create_directories(platform::parent_folder(instance_lock));
      !made) {
    return unwritable(made.error());
  }
  Result<std::optional<platform::InstanceLock>> lock =
      platform::InstanceLock::try_take(instance_lock);
  // The lock error gains the path as context; an empty optional instead means another program
  // holds the lock.
  if (!lock) return unwritable(error_in_context(lock.error(), std::string(instance_lock)));
  if (!lock->has_value()) {
    return PluginStart{PluginStart::Outcome::kAlreadyRunning, std::nullopt, std::nullopt};
  }
  if (Result<void> started = host.initialize(app); !started) {
    // The lock travels with the failure so that it stays held until the program ends.
    return unwritable(started.error(), std::move(*lock));
  }
  return PluginStart{PluginStart::Outcome::kStarted, std::move(*lock), std::nullopt};
}

}  // namespace twinsift::shell
