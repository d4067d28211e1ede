// How the program takes its data folder and starts its plugins, before any window exists: the
// lock file's folder is made when missing, its lock taken (one program per data folder), then the
// plugins started. A start that finds the lock held by another program starts no plugin and
// writes nothing. A failure to make the folder, to take the lock or to start a plugin (those that
// fail keep files there, such as the log) is a data folder the program cannot write to; without
// a lock file, a plugin's failure is just that.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/instance_lock.h"
#include "platform/result.h"
#include "shell/plugin.h"
#include "shell/plugin_host.h"

namespace twinsift::shell {

struct PluginStart {
  enum class Outcome {
    kStarted,
    kAlreadyRunning,        // another program holds the lock: nothing was started
    kDataFolderUnwritable,  // `cause` says why
    kFailed,                // a plugin did not start (no lock file was asked for); `cause`
  };
  Outcome outcome = Outcome::kFailed;
  // Held from when it was taken: it must stay held until the program ends, whatever follows.
  std::optional<platform::InstanceLock> lock;
  std::optional<Error> cause;
};

// `instance_lock` is the lock file's path; empty: none is taken.
PluginStart start_plugins(std::string_view instance_lock, PluginHost& host,
                          const std::shared_ptr<AppHandle>& app);

}  // namespace twinsift::shell
