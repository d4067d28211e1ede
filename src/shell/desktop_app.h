// The desktop program's window and event loop (WebKitGTK): one window showing the page served
// from the program's own scheme, the command bridge between the page and the plugin host, and
// the delivery of events to the page. Runs on the calling thread, which becomes the main
// thread, and returns when the window has been closed.
//
// One program per user and data folder: the application is registered on the session bus under
// the package's identifier, and a second start while it runs only brings the running window to
// the front. Where there is no session bus, and always besides, a lock file in the data folder
// decides: a start that cannot take it tells the user and ends. Either way a start that does not
// go on starts no plugin and writes nothing. A start that cannot write to the data folder (the
// lock, or a plugin's files there) ends too, after a message box and standard error have named
// the folder and the reason: the program does not run without its log and its lock.
//
// Closing the window while `busy` answers true does not end the program (see close_guard.h).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "shell/assets/asset_response.h"
#include "shell/plugin.h"
#include "shell/plugin_host.h"

namespace twinsift::shell {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string page;  // the start page, a path on the page's scheme
  int width = 0;     // the inner size, in logical pixels
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool decorated = true;
};

// A window icon as unpremultiplied RGBA rows, top row first.
struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;
};

// Answers a request for a page file by the path part of its address ("/", "/index.html",
// "/assets/…"). Called on the main thread.
using AssetServer = std::function<AssetResponse(std::string_view path)>;

// A message box's texts: the headline in bold, the details below it.
struct MessageText {
  std::string headline;
  std::string details;
};

struct DesktopConfig {
  PackageInfo package;
  WindowConfig window;
  WindowIcon icon;
  AssetServer assets;
  // Runs once the plugins have started (so it can log) and before the window opens.
  std::function<void()> setup;
  // Lets WebKit's WebDriver take control of the window (the automation build only).
  bool allow_automation = false;
  // The lock file in the data folder that one running program holds (its folder is made when
  // missing): taken before any plugin starts, held until the program ends. Empty: none.
  std::string instance_lock;
  // The message box's text, in the user's language, when another program holds that lock.
  std::string already_running_text;
  // The message box's texts, in the user's language, when the lock's folder (the data folder)
  // cannot be made or written, or a plugin cannot start there (the log's file): given the folder
  // and the system's reason. None: standard error alone says it.
  std::function<MessageText(std::string_view folder, std::string_view cause)>
      unwritable_data_folder_text;
  // Whether work is going on that closing the window must not cut short (asked on the main
  // thread). While it answers true, a close keeps the window open and sends the page the event
  // "window://close-requested" (payload {}); the window then closes by itself once it has
  // answered false for a whole second. None: every close goes through at once.
  std::function<bool()> busy;
};

// How a run of the application ended, when it started at all.
enum class RunEnd {
  kClosed,          // the window was opened and has been closed
  kHandedOver,      // another start of the program runs: its window was brought to the front
  kAlreadyRunning,  // another program holds the instance lock; standard error and a message
                    // box have said so
};

// Starts the plugins, opens the window, runs the event loop until the window is closed, then
// tells the plugins that the application exits. A failure to start answers its error text.
Result<RunEnd> run_desktop_app(const DesktopConfig& config, PluginHost& host);

}  // namespace twinsift::shell
