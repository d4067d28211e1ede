// The plugin interface of the desktop shell. A plugin is registered under its name; the page
// reaches its commands as "plugin:NAME|command". The shell calls the hooks in this order:
// `initialize` once before the window exists, `init_script` when the page's scripts are set up,
// `window_created` and `page_loaded` per window and page, `app_event` on the application's
// events, and `handle_invoke` for every command call of the page.
//
// Nothing here knows the toolkit: plugins are plain objects that tests can drive directly.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "shell/invoke_answer.h"

namespace twinsift::shell {

// One command call of the page to a plugin.
struct InvokeCall {
  std::string command;    // the part after "plugin:NAME|"
  std::string arguments;  // the JSON text of the call's arguments object
  InvokeResponder respond;
};

// Who the application is: the product name names the window and the log file, the identifier
// the application's data folder.
struct PackageInfo {
  std::string product_name;
  std::string version;
  std::string identifier;
};

// What a plugin may do with the running application. Safe to use from any thread, and to keep
// after the windows are gone (emitting then reaches no page).
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual const PackageInfo& package_info() const = 0;
  // Sends the event with the JSON text of its payload to the page of every window. Returns at
  // once: the delivery happens later on the main thread, in the order of the calls.
  virtual void emit_to_all(std::string event, std::string payload_json) = 0;
};

enum class AppEvent {
  kReady,  // the window exists and its page has been asked for
  kExit,   // the event loop has ended; the process exits when the hooks return
};

class Plugin {
 public:
  virtual ~Plugin() = default;

  virtual std::string plugin_name() const = 0;
  // Once, on the main thread, before any window exists. A failure ends the program's start.
  virtual Result<void> initialize(std::shared_ptr<AppHandle> app) = 0;
  // A script run at the start of every page, before the page's own scripts; none by default.
  virtual std::optional<std::string> init_script() const { return std::nullopt; }
  virtual void window_created(std::string_view /*label*/) {}
  virtual void page_loaded(std::string_view /*label*/, std::string_view /*address*/) {}
  virtual void app_event(AppEvent /*event*/) {}
  // On the main thread; the call may be answered later from another thread.
  virtual void handle_invoke(InvokeCall call) = 0;
};

}  // namespace twinsift::shell
