#include "shell/desktop_app.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/logging.h"
#include "base/visible_text.h"
#include "platform/console.h"
#include "platform/instance_lock.h"
#include "platform/parent_folder.h"
#include "shell/bridge_script.h"
#include "shell/bridge_session.h"
#include "shell/close_guard.h"
#include "shell/graphics_device.h"
#include "shell/page_address.h"
#include "shell/page_events.h"
#include "shell/plugin_start.h"

namespace twinsift::shell {
namespace {

constexpr base::LogTarget kLog("app::shell");

// The page's call once its first frame is painted: the shell answers it itself by showing the
// window (no command of the back end has this name).
constexpr std::string_view kShowWindowCall = "show_window";

// Runs `work` on the main thread: at once when called there while the loop runs, else from the
// loop. Work posted from elsewhere after the loop has ended never runs (it is dropped with its
// captures at exit): WebKit must only ever be called on the main thread.
void on_main_thread(std::function<void()> work) {
  if (g_main_context_is_owner(g_main_context_default())) {
    work();
    return;
  }
  auto* posted = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      posted, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The application as plugins see it: events wait in the queue until the main loop hands them to
// the pages.
class DesktopHandle final : public AppHandle, public std::enable_shared_from_this<DesktopHandle> {
 public:
  explicit DesktopHandle(PackageInfo package) : package_(std::move(package)) {}

  const PackageInfo& package_info() const override { return package_; }

  void emit_to_all(std::string event, std::string payload_json) override {
    if (!events_.push(PageEvent{std::move(event), std::move(payload_json)})) return;
    auto* self = new std::shared_ptr<DesktopHandle>(shared_from_this());
    // Below the answers to the page's calls (posted at the default priority): a command's
    // debug dumps, on their way to the page's console, never hold its answer up.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          (*static_cast<std::shared_ptr<DesktopHandle>*>(data))->deliver();
          return G_SOURCE_REMOVE;
        },
        self, [](gpointer data) { delete static_cast<std::shared_ptr<DesktopHandle>*>(data); });
  }

  // Main thread only.
  void add_view(WebKitWebView* view) { views_.push_back(view); }
  void remove_view(WebKitWebView* view) { std::erase(views_, view); }

  void close() { events_.close(); }

 private:
  void deliver() {
    const std::vector<PageEvent> events = events_.take();
    if (events.empty() || views_.empty()) return;
    const std::string script = event_delivery_script(events);
    for (WebKitWebView* view : views_) {
      webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  }

  PackageInfo package_;
  EventQueue events_;
  std::vector<WebKitWebView*> views_;  // main thread only
};

class StallWatch;

struct Desktop {
  const DesktopConfig* config = nullptr;
  PluginHost* host = nullptr;
  std::shared_ptr<DesktopHandle> handle;
  GtkApplication* application = nullptr;
  WebKitWebContext* context = nullptr;
  // Held from the start of the plugins until the program ends.
  std::optional<platform::InstanceLock> instance_lock;
  // Set once the plugins have started; nothing else runs in a start that does not go on.
  bool started = false;
  std::optional<RunEnd> refused;
  std::optional<Error> start_error;
  GtkWidget* window = nullptr;    // owned by GTK until destroyed
  WebKitWebView* view = nullptr;  // the window's; owned by the window
  CloseGuard close_guard{nullptr};
  guint close_timer = 0;   // asks the close guard again while a close waits
  guint reveal_timer = 0;  // shows the window should the page never say its frame is painted
  StallWatch* stall_watch = nullptr;
  BridgeSession bridge;  // main thread only
};

// --- The page's files ------------------------------------------------------------------------

// Answers a request for a page file.
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                    std::string text) {
  auto* body = new std::string(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); },
      body);
  const gssize length = static_cast<gssize>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  if (!content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve_page_file(WebKitURISchemeRequest* request, gpointer data) {
  auto* desktop = static_cast<Desktop*>(data);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string_view path = raw_path != nullptr ? raw_path : "/";
  AssetResponse answer = desktop->config->assets(path);
  if (answer.status != 200) {
    kLog.warn("page file {} answered {}", base::visible_text(path), answer.status);
  }
  finish_request(request, answer.status, answer.content_type, std::move(answer.body));
}

// --- The command bridge ----------------------------------------------------------------------

// Sends the reply text. It travels as the reply's error message, a plain text that WebKit hands
// to the page's process as it is: a reply value would be a JavaScript value built and
// serialized on this side, in a JavaScript heap of the program's own, which costs far more for
// large answers and proved fragile when replies of several megabytes follow each other. The
// bridge script reads the text from the rejection (bridge_script.h). The bridge session's texts
// hold no NUL byte, which would cut the C string short.
void reply_text(WebKitScriptMessageReply* reply, const std::string& text) {
  webkit_script_message_reply_return_error_message(reply, text.c_str());
}

// Hands the answer to the page's waiting promise, on the main thread.
InvokeResponder reply_to(Desktop& desktop, WebKitScriptMessageReply* reply) {
  // The reply is sent as undefined when its last reference goes without an answer; the
  // responder keeps one until it has answered.
  std::shared_ptr<WebKitScriptMessageReply> pending(webkit_script_message_reply_ref(reply),
                                                    webkit_script_message_reply_unref);
  return [pending, desktop = &desktop](InvokeAnswer answer) {
    on_main_thread([pending, desktop, answer = std::move(answer)]() mutable {
      reply_text(pending.get(), desktop->bridge.reply_for(std::move(answer)));
    });
  };
}

// A string property of the message, or nothing when it has none.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
  JSCValue* property = jsc_value_object_get_property(object, name);
  std::optional<std::string> text;
  if (jsc_value_is_string(property)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(property);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    text.emplace(data != nullptr ? data : "", size);
    g_bytes_unref(bytes);
  }
  g_object_unref(property);
  return text;
}

std::optional<PageMessage> page_message(JSCValue* message) {
  if (!jsc_value_is_object(message)) return std::nullopt;
  return PageMessage{
      .name = string_property(message, "name"),
      .args = string_property(message, "args"),
      .before = string_property(message, "before"),
      .piece = string_property(message, "piece"),
      .text = string_property(message, "text"),
      .take = string_property(message, "take"),
  };
}

void reveal_window(Desktop& desktop, std::string_view why);

// A message of the page (bridge_session.h).
gboolean on_page_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                      gpointer data) {
  auto* desktop = static_cast<Desktop*>(data);
  const char* address = desktop->view != nullptr ? webkit_web_view_get_uri(desktop->view) : nullptr;
  BridgeStep step = desktop->bridge.receive(
      address != nullptr ? std::optional<std::string_view>(address) : std::nullopt,
      page_message(message));
  if (auto* text = std::get_if<std::string>(&step)) {
    reply_text(reply, *text);
    return TRUE;
  }
  auto& call = std::get<PageCall>(step);
  if (call.name == kShowWindowCall) {
    reveal_window(*desktop, "the page's first frame is painted");
    reply_text(reply, desktop->bridge.reply_for(InvokeAnswer{true, "null"}));
    return TRUE;
  }
  desktop->host->invoke(call.name, std::move(call.arguments), reply_to(*desktop, reply));
  return TRUE;
}

// --- Navigation ------------------------------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* address = webkit_uri_request_get_uri(request);
  // The page opens no windows, and shows nothing but its own files.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || address == nullptr ||
      !is_own_address(address)) {
    kLog.warn("refused to open {}",
              address != nullptr ? base::visible_text(address) : "an address");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* desktop = static_cast<Desktop*>(data);
  if (event == WEBKIT_LOAD_STARTED) desktop->bridge.page_loading();
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* address = webkit_web_view_get_uri(view);
  kLog.debug("page loaded: {}", base::visible_text(address != nullptr ? address : ""));
  desktop->host->page_loaded(desktop->config->window.label, address != nullptr ? address : "");
}

gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                   gpointer) {
  kLog.error("the page's web process ended ({})",
             reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ended");
  return FALSE;
}

// --- Automation ------------------------------------------------------------------------------

WebKitWebView* on_automation_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Desktop*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* desktop = static_cast<Desktop*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, desktop->config->package.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_web_view), desktop);
}

// --- Closing -----------------------------------------------------------------------------------

gboolean on_close_timer(gpointer data) {
  auto* desktop = static_cast<Desktop*>(data);
  if (desktop->close_guard.check(CloseGuard::Clock::now()) == CloseGuard::Verdict::kWait) {
    return G_SOURCE_CONTINUE;
  }
  desktop->close_timer = 0;
  kLog.info("the work the close waited for is done: the window closes");
  if (desktop->window != nullptr) gtk_widget_destroy(desktop->window);
  return G_SOURCE_REMOVE;
}

// Whether a close of the window may go through now. When not, the page hears of it (so that it
// can tell the user) and the window closes by itself once the work is done.
bool close_goes_through(Desktop& desktop) {
  if (desktop.close_guard.close_requested(CloseGuard::Clock::now()) ==
      CloseGuard::Verdict::kClose) {
    return true;
  }
  kLog.info("the window stays open until the running deletion or restore is done");
  desktop.handle->emit_to_all("window://close-requested", "{}");
  if (desktop.close_timer == 0) {
    constexpr guint kCheckMilliseconds = 100;
    desktop.close_timer = g_timeout_add(kCheckMilliseconds, on_close_timer, &desktop);
  }
  return false;
}

// The user's close button (the window manager's request).
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  return close_goes_through(*static_cast<Desktop*>(data)) ? FALSE : TRUE;
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto* desktop = static_cast<Desktop*>(data);
  if (close_goes_through(*desktop) && desktop->window != nullptr) {
    gtk_widget_destroy(desktop->window);
  }
}

// --- The window ------------------------------------------------------------------------------

// Makes the window opaque, once. It is on the screen from the start but fully transparent while
// the page loads and paints its first frame, so that the user never sees it empty. It cannot
// simply stay unmapped meanwhile: WebKit neither paints nor runs the page's animation frames for
// a view that is not shown, and would only begin setting up its drawing once the window maps,
// which made the first frame later by half a second. Transparency needs a compositing window
// manager (or Windows); without one the window shows at once, as it would anyway.
void reveal_window(Desktop& desktop, std::string_view why) {
  if (desktop.reveal_timer != 0) g_source_remove(desktop.reveal_timer);
  desktop.reveal_timer = 0;
  if (desktop.window == nullptr || gtk_widget_get_opacity(desktop.window) == 1.0) return;
  kLog.debug("the window is shown: {}", why);
  gtk_widget_set_opacity(desktop.window, 1.0);
}

gboolean on_reveal_timer(gpointer data) {
  auto* desktop = static_cast<Desktop*>(data);
  desktop->reveal_timer = 0;
  reveal_window(*desktop, "the page has not said its first frame is painted");
  return G_SOURCE_REMOVE;
}

void set_icon(GtkWindow* window, const WindowIcon& icon) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
    return;
  }
  GBytes* pixels = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* image = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                               icon.height, icon.width * 4);
  gtk_window_set_icon(window, image);
  gtk_window_set_default_icon(image);
  g_object_unref(image);
  g_bytes_unref(pixels);
}

WebKitUserContentManager* make_content_manager(Desktop& desktop) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  const std::string allowed = std::string(kPageOrigin) + "/*";
  const char* allow_list[] = {allowed.c_str(), nullptr};
  std::vector<std::string> scripts{std::string(bridge_script())};
  for (std::string& script : desktop.host->init_scripts()) scripts.push_back(std::move(script));
  for (const std::string& source : scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  const std::string handler(kBridgeHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler.c_str(),
                                                                         nullptr);
  const std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_page_call), &desktop);
  return manager;
}

Result<void> open_window(Desktop& desktop, WebKitWebContext* context) {
  const WindowConfig& settings = desktop.config->window;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_application(GTK_WINDOW(window), desktop.application);
  gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), settings.width, settings.height);
  GdkGeometry limits{};
  limits.min_width = settings.min_width;
  limits.min_height = settings.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window), settings.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), settings.decorated);
  gtk_window_set_role(GTK_WINDOW(window), settings.label.c_str());
  set_icon(GTK_WINDOW(window), desktop.config->icon);

  WebKitUserContentManager* manager = make_content_manager(desktop);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager,
      "is-controlled-by-automation", desktop.config->allow_automation ? TRUE : FALSE, nullptr));
  g_object_unref(manager);
  if (view == nullptr) return plain_error("the web view could not be created");
  if (!has_render_node(kGraphicsDevices)) {
    kLog.info(
        "no graphics device to draw with ({} holds no render node): the page is drawn "
        "without compositing",
        kGraphicsDevices);
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  desktop.view = view;
  desktop.handle->add_view(view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &desktop);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &desktop);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &desktop);
  // The page (or WebDriver) closing its view closes the window as the user's close button does.
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), &desktop);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), &desktop);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // The application ends with its last window.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<Desktop*>(data);
                     self->handle->remove_view(self->view);
                     self->view = nullptr;
                     self->window = nullptr;
                     if (self->close_timer != 0) g_source_remove(self->close_timer);
                     self->close_timer = 0;
                     if (self->reveal_timer != 0) g_source_remove(self->reveal_timer);
                     self->reveal_timer = 0;
                   }),
                   &desktop);
  desktop.window = window;

  desktop.host->window_created(settings.label);
  webkit_web_view_load_uri(view, page_address(settings.page).c_str());
  // The window stays transparent until the page's first frame is painted (reveal_window), or at
  // most kLongestHiddenMilliseconds: a page that fails before its frame, or never says so, still
  // shows. GTK hands a window's opacity to the display only once the window is realized.
  gtk_widget_realize(window);
  gtk_widget_set_opacity(window, 0.0);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  constexpr guint kLongestHiddenMilliseconds = 2000;
  desktop.reveal_timer = g_timeout_add(kLongestHiddenMilliseconds, on_reveal_timer, &desktop);
  return {};
}

// Notes in the log when the main loop could not turn for a while: everything the user sees and
// every answer to the page waits meanwhile.
class StallWatch {
 public:
  static constexpr gint64 kTickMicroseconds = 20'000;
  static constexpr gint64 kReportMicroseconds = 100'000;

  void start() {
    last_ = g_get_monotonic_time();
    source_ = g_timeout_add(kTickMicroseconds / 1000, &StallWatch::tick, this);
  }
  void stop() {
    if (source_ != 0) g_source_remove(source_);
    source_ = 0;
  }

 private:
  static gboolean tick(gpointer data) {
    auto* self = static_cast<StallWatch*>(data);
    const gint64 now = g_get_monotonic_time();
    const gint64 late = now - self->last_ - kTickMicroseconds;
    if (late > kReportMicroseconds) kLog.debug("the main loop was blocked for {} ms", late / 1000);
    self->last_ = now;
    return G_SOURCE_CONTINUE;
  }

  gint64 last_ = 0;
  guint source_ = 0;
};

// --- Start-up --------------------------------------------------------------------------------

void tell_already_running(const Desktop& desktop) {
  const DesktopConfig& config = *desktop.config;
  platform::standard_error()->write(fmt::format("{} is already running: another process holds {}\n",
                                                config.package.product_name, config.instance_lock));
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                             config.already_running_text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), config.package.product_name.c_str());
  set_icon(GTK_WINDOW(dialog), config.icon);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// A user who started the program from the menu sees no standard error: the reason it cannot
// start must reach them in a window. Answers the failure with the folder named, for standard
// error.
Error tell_unwritable_data_folder(const Desktop& desktop, const Error& cause) {
  const DesktopConfig& config = *desktop.config;
  const std::string folder(platform::parent_folder(config.instance_lock));
  if (config.unwritable_data_folder_text) {
    const MessageText text = config.unwritable_data_folder_text(folder, cause.message);
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, "%s", text.headline.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             text.details.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), config.package.product_name.c_str());
    set_icon(GTK_WINDOW(dialog), config.icon);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }
  return error_in_context(cause, fmt::format("cannot write to the data folder `{}`", folder));
}

// Takes the data folder for this program, then starts the plugins and the web context. Answers
// nothing but an error; a start refused by the lock leaves `refused` set.
Result<void> start(Desktop& desktop) {
  const DesktopConfig& config = *desktop.config;
  PluginStart begun = start_plugins(config.instance_lock, *desktop.host, desktop.handle);
  desktop.instance_lock = std::move(begun.lock);
  switch (begun.outcome) {
    case PluginStart::Outcome::kAlreadyRunning:
      desktop.refused = RunEnd::kAlreadyRunning;
      tell_already_running(desktop);
      return {};
    case PluginStart::Outcome::kDataFolderUnwritable:
      return tell_unwritable_data_folder(desktop, *begun.cause);
    case PluginStart::Outcome::kFailed:
      return *begun.cause;
    case PluginStart::Outcome::kStarted:
      break;
  }
  desktop.started = true;
  if (config.setup) config.setup();

  desktop.context = webkit_web_context_new();
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(desktop.context, scheme.c_str(), serve_page_file, &desktop,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(desktop.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  if (config.allow_automation) {
    webkit_web_context_set_automation_allowed(desktop.context, TRUE);
    g_signal_connect(desktop.context, "automation-started", G_CALLBACK(on_automation_started),
                     &desktop);
  }
  return {};
}

// Only in the program that owns the application's name (or runs without a bus), once.
void on_startup(GApplication*, gpointer data) {
  auto* desktop = static_cast<Desktop*>(data);
  if (Result<void> started = start(*desktop); !started) desktop->start_error = started.error();
}

// The first activation opens the window; a later one comes from another start of the program,
// which wants the window.
void on_activate(GApplication*, gpointer data) {
  auto* desktop = static_cast<Desktop*>(data);
  if (desktop->context == nullptr || desktop->start_error) return;
  if (desktop->window != nullptr) {
    kLog.info("another start of the program asked for the window: it comes to the front");
    gtk_window_present(GTK_WINDOW(desktop->window));
    return;
  }
  if (Result<void> opened = open_window(*desktop, desktop->context); !opened) {
    desktop->start_error = opened.error();
    return;
  }
  desktop->host->app_event(AppEvent::kReady);
  desktop->stall_watch->start();
}

}  // namespace

Result<RunEnd> run_desktop_app(const DesktopConfig& config, PluginHost& host) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return plain_error("no display could be opened (is DISPLAY or WAYLAND_DISPLAY set?)");
  }
  Desktop desktop;
  desktop.config = &config;
  desktop.host = &host;
  desktop.handle = std::make_shared<DesktopHandle>(config.package);
  desktop.close_guard = CloseGuard(config.busy);
  StallWatch stall_watch;
  desktop.stall_watch = &stall_watch;

  // Without a session bus GLib runs the application as one of many, and the lock decides.
  desktop.application =
      gtk_application_new(config.package.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(desktop.application, "startup", G_CALLBACK(on_startup), &desktop);
  g_signal_connect(desktop.application, "activate", G_CALLBACK(on_activate), &desktop);
  // The program reads its arguments itself: the application is given none.
  g_application_run(G_APPLICATION(desktop.application), 0, nullptr);
  stall_watch.stop();
  if (desktop.started) {
    desktop.handle->close();
    host.app_event(AppEvent::kExit);
  }
  if (desktop.context != nullptr) g_object_unref(desktop.context);
  g_object_unref(desktop.application);

  if (desktop.start_error) return *desktop.start_error;
  if (desktop.refused) return *desktop.refused;
  // The start went on elsewhere: another program on the session bus has the application's name.
  if (!desktop.started) return RunEnd::kHandedOver;
  return RunEnd::kClosed;
}

}  // namespace twinsift::shell
