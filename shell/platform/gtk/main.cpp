// kvor: the desktop shell on GTK 3 + WebKitGTK. One window, "main", holding a web view on
// the embedded web client served from kvor-app://localhost/, and the command bridge
// between that page and the host services.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/assets.hpp"
#include "core/bridge_script.hpp"
#include "core/build_settings.hpp"
#include "core/config.hpp"
#include "core/host.hpp"
#include "core/options.hpp"
#include "core/responder.hpp"
#include "core/single_instance.hpp"
#include "core/startup.hpp"
#include "core/update_manifest.hpp"
#include "core/urls.hpp"
#include "platform/gtk/asset_scheme.hpp"
#include "platform/gtk/embedded.hpp"
#include "platform/gtk/glib_ptr.hpp"
#include "platform/gtk/gtk_desktop.hpp"
#include "platform/gtk/single_instance.hpp"
#include "platform/gtk/tray.hpp"
#include "platform/gtk/webview_settings.hpp"

namespace kvor::shell::build {
std::string_view running_version();
/// False in release builds: the tests' switches are refused there.
bool accepts_test_switches();
}  // namespace kvor::shell::build

namespace {

namespace fs = std::filesystem;
using namespace kvor::shell;
using kvor::shell::gtk::GCharPtr;
using kvor::shell::gtk::GObjectPtr;
using kvor::shell::gtk::GtkDesktop;
using kvor::shell::gtk::Tray;

constexpr int kConfigFailedExit = 101;

// The GTK port: the main window with its web view, the event loop and the tray here, the
// desktop services in GtkDesktop; everything the running shell holds, built in start-up
// order by run_shell, torn down in reverse.
struct Shell final : Window, EventLoop, TrayIcon {
  Shell(const BuiltInConfig& c, Options o, fs::path data, fs::path cache)
      : config(c),
        options(std::move(o)),
        data_dir(std::move(data)),
        cache_dir(std::move(cache)),
        instance(fs::path(g_get_user_runtime_dir()), instance_name(c.bundle_id, data_dir)) {}
  const BuiltInConfig& config;
  Options options;
  fs::path data_dir, cache_dir;
  GtkDesktop gtk_desktop{"kvor.desktop"};
  gtk::WebViewSettings web_settings;  // how the web view spends memory (read at start)
  std::vector<std::string> web_problems;
  bool composited = true;
  gtk::LocalInstance instance;
  Host* host = nullptr;  // run_shell's, while the window lives
  std::unique_ptr<Tray> tray;
  GObjectPtr<WebKitWebContext> context;
  GtkWindow* window = nullptr;  // owned by GTK's toplevel list
  GtkWidget* header = nullptr;
  WebKitWebView* view = nullptr;

  Ports ports() { return {*this, gtk_desktop, gtk_desktop, *this, gtk_desktop, *this, gtk_desktop, gtk_desktop}; }

  // Window
  void open(Host& h, const MainWindowConfig& window_config, const WindowState& remembered) override;
  WindowState state() override { return state_; }
  void window_op(WindowOp op) override { gtk_desktop.window_op(op); }
  void hide() override { gtk_widget_hide(GTK_WIDGET(window)); }
  std::optional<Json> window_query(std::string_view operation) override { return gtk_desktop.window_query(operation); }
  void set_titlebar_color(Rgb color, bool dark) override { gtk_desktop.set_titlebar_color(color, dark); }
  void set_nav_enabled(bool back, bool forward) override { gtk_desktop.set_nav_enabled(back, forward); }
  // EventLoop
  void run() override;
  void quit() override { gtk_main_quit(); }
  void run_on_main(std::function<void()> work) override;
  // TrayIcon
  bool create(std::function<void()> on_show, std::function<void()> on_quit) override;
  bool shown_by_desktop() const override { return tray && tray->shown_by_desktop(); }

  WindowState state_;
};

// --- the command bridge transport -------------------------------------------------

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* r) const { webkit_script_message_reply_unref(r); }
};

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  std::shared_ptr<WebKitScriptMessageReply> answer(webkit_script_message_reply_ref(reply), ReplyUnref{});
  // Only the app's own page may use the bridge.
  const char* uri = webkit_web_view_get_uri(shell.view);
  if (!uri || !is_app_origin(uri)) {
    webkit_script_message_reply_return_error_message(answer.get(), "refused: the page is not the app");
    return TRUE;
  }
  GCharPtr text(jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0));
  GObjectPtr<JSCContext> context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))));
  shell.host->handle_message(
      text ? std::string_view{text.get()} : std::string_view{},
      [answer, context = std::shared_ptr<JSCContext>(context.release(), gtk::GObjectUnref{})](Outcome outcome) {
        if (!outcome.is_ok()) {
          webkit_script_message_reply_return_error_message(answer.get(), outcome.error().c_str());
          return;
        }
        const std::string json = outcome.value().dump(-1, ' ', false, Json::error_handler_t::replace);
        GObjectPtr<JSCValue> result(jsc_value_new_string(context.get(), json.c_str()));
        webkit_script_message_reply_return_value(answer.get(), result.get());
      });
  return TRUE;
}

// --- navigation and permissions -----------------------------------------------------

void open_outside(Shell& shell, const char* uri) {
  if (uri && is_external_url(uri) && !shell.gtk_desktop.open_with_system(uri))
    shell.host->log().write(LogLevel::Warn, "opener", std::string{"no application opened "} + uri);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && navigation_allowed(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Another origin, or a second window: never in this view; web, mail and phone
  // addresses go to the system's handler.
  webkit_policy_decision_ignore(decision);
  open_outside(shell, uri);
  return TRUE;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  PermissionKind kind = PermissionKind::Other;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    const bool screen = webkit_user_media_permission_is_for_display_device(media);
    kind = screen  ? PermissionKind::Screen
           : video ? PermissionKind::Camera
           : audio ? PermissionKind::Microphone
                   : PermissionKind::Other;
  }
  const char* uri = webkit_web_view_get_uri(view);
  if (permission_granted(kind, uri ? uri : ""))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

// --- automation (test mode) ---------------------------------------------------------

WebKitWebView* view_for_automation(WebKitAutomationSession*, gpointer data) {
  return static_cast<Shell*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "kvor");
  if (auto v = parse_version(kvor::shell::build::running_version()))
    webkit_application_info_set_version(info, static_cast<guint64>(v->major), static_cast<guint64>(v->minor),
                                        static_cast<guint64>(v->patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(view_for_automation), data);
}

// --- window state -------------------------------------------------------------------

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (!shell.state_.maximized && !shell.state_.fullscreen) {
    int w = 0, h = 0, x = 0, y = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    shell.state_.width = w;
    shell.state_.height = h;
    shell.state_.x = x;
    shell.state_.y = y;
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  shell.state_.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  shell.state_.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

// Closing the window (the close button, Ctrl+W, the page's window.close()): the core
// hides it where the tray can bring it back, and quits otherwise.
void close_main_window(Shell& shell) {
  shell.host->close_window();
}

gboolean on_close_request(GtkWidget*, GdkEvent*, gpointer data) {
  close_main_window(*static_cast<Shell*>(data));
  return TRUE;
}

gboolean on_close_shortcut(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  close_main_window(*static_cast<Shell*>(data));
  return TRUE;
}

// Ctrl+Q quits like the tray's "Sair": the loop ends, the window state is saved, exit 0.
gboolean on_quit_shortcut(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  static_cast<Shell*>(data)->host->quit(0);
  return TRUE;
}

// The page's files were inflated one by one and freed once the engine read them; the C
// library keeps freed heap pages for reuse, so they go back to the system once the page
// has settled.
gboolean trim_heap(gpointer) {
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
  return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  if (event == WEBKIT_LOAD_STARTED) shell.host->set_page_ready(false);
  if (event == WEBKIT_LOAD_FINISHED) {
    shell.host->set_page_ready(uri && is_app_origin(uri));
    g_timeout_add_seconds(2, trim_heap, nullptr);
  }
}

// The session ending (SIGTERM) or Ctrl-C ends the loop the same way as quitting, so that
// the window state is saved.
gboolean on_quit_signal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

// The page's window.close() (and an automation session closing its window) closes like
// the close button.
void on_view_close(WebKitWebView*, gpointer data) {
  close_main_window(*static_cast<Shell*>(data));
}

// --- start-up -----------------------------------------------------------------------

std::optional<std::string> from_environment(std::string_view name) {
  const char* value = g_getenv(std::string{name}.c_str());
  if (!value) return std::nullopt;
  return std::string{value};
}

// WebKit's memory pressure handler for one kind of process; null when nothing is set.
WebKitMemoryPressureSettings* pressure_settings(const gtk::MemoryPressure& wanted) {
  if (wanted.limit_mib == 0 && !wanted.conservative && !wanted.strict && !wanted.poll_seconds) return nullptr;
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  if (wanted.limit_mib) webkit_memory_pressure_settings_set_memory_limit(settings, wanted.limit_mib);
  // WebKit asks for conservative < strict at every step: the strict one moves first when it rises.
  if (wanted.strict && *wanted.strict > webkit_memory_pressure_settings_get_strict_threshold(settings))
    webkit_memory_pressure_settings_set_strict_threshold(settings, *wanted.strict);
  if (wanted.conservative) webkit_memory_pressure_settings_set_conservative_threshold(settings, *wanted.conservative);
  if (wanted.strict) webkit_memory_pressure_settings_set_strict_threshold(settings, *wanted.strict);
  if (wanted.poll_seconds) webkit_memory_pressure_settings_set_poll_interval(settings, *wanted.poll_seconds);
  return settings;
}

WebKitWebContext* make_context(Shell& shell, const fs::path& data_dir, const fs::path& cache_dir) {
  const gtk::WebViewSettings& tuning = shell.web_settings;
  // The network process's memory settings apply to the data managers made after this.
  if (WebKitMemoryPressureSettings* network = pressure_settings(tuning.network)) {
    webkit_website_data_manager_set_memory_pressure_settings(network);
    webkit_memory_pressure_settings_free(network);
  }
  // Persistent local storage and IndexedDB: a non-ephemeral data manager with its own folders.
  const std::string data = (data_dir / "webview").string();
  const std::string cache = (cache_dir / "webview").string();
  GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  WebKitMemoryPressureSettings* web = pressure_settings(tuning.web);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(),
                                                  "memory-pressure-settings", web, nullptr));
  if (web) webkit_memory_pressure_settings_free(web);
  // One page that never leaves its origin: WebKit's cache sizes follow the model asked for.
  switch (tuning.cache_model) {
    case gtk::CacheModel::Viewer:
      webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
      break;
    case gtk::CacheModel::Browser:
      webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
      break;
    case gtk::CacheModel::Web:
      webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
      break;
  }
  gtk::register_asset_scheme(context);  // before the first load
  if (shell.options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }
  return context;
}

void Shell::open(Host& h, const MainWindowConfig& wc, const WindowState& remembered) {
  Shell& shell = *this;
  host = &h;
  state_ = remembered;
  for (const auto& problem : web_problems) h.log().write(LogLevel::Warn, "webview", problem + "; the default is used");
  h.log().write(LogLevel::Info, "webview",
                std::string{"compositing "} + (composited ? "on" : "off") + ", back/forward cache " +
                    (web_settings.page_cache ? "on" : "off"));
  context.reset(make_context(shell, data_dir, cache_dir));
  shell.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_widget_set_name(GTK_WIDGET(shell.window), wc.label.c_str());
  gtk_window_set_title(shell.window, wc.title.c_str());
  gtk_window_set_resizable(shell.window, wc.resizable);

  // Restored geometry (size and maximised state; positions only where the desktop allows).
  gtk_window_set_default_size(shell.window, shell.state_.width, shell.state_.height);
  if (shell.state_.x && shell.state_.y) gtk_window_move(shell.window, *shell.state_.x, *shell.state_.y);
  if (shell.state_.maximized) gtk_window_maximize(shell.window);

  // A client-side title bar with the title hidden, in the window's background colour.
  shell.header = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(shell.header), TRUE);
  gtk_header_bar_set_custom_title(GTK_HEADER_BAR(shell.header), gtk_label_new(nullptr));
  gtk_window_set_titlebar(shell.window, shell.header);

  // The bridge: the message handler exists only in a script world of its own, where the
  // only script is the channel script of the top frame; the page's world (every frame)
  // gets the host object, which reaches the handler through that script alone.
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  WebKitUserScript* script =
      webkit_user_script_new(std::string{bridge_script()}.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), script);
  webkit_user_script_unref(script);
  WebKitUserScript* channel = webkit_user_script_new_for_world(
      std::string{bridge_channel_script()}.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), channel);
  webkit_user_script_unref(channel);
  g_signal_connect(content.get(), (std::string{"script-message-with-reply-received::"} + kBridgeHandlerName).c_str(),
                   G_CALLBACK(on_bridge_message), &shell);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), kBridgeHandlerName,
                                                                         kBridgeWorld);

  shell.view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context.get(), "user-content-manager",
                                   content.get(), "is-controlled-by-automation", shell.options.automation, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(shell.view);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Memory: the back/forward cache only keeps pages the app never goes back to; GL
  // compositing is kept where a GPU renders and, by default, left out under a software GL.
  webkit_settings_set_enable_page_cache(settings, shell.web_settings.page_cache);
  webkit_settings_set_hardware_acceleration_policy(settings, shell.composited
                                                                 ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                 : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GdkRGBA background{wc.background.r / 255.0, wc.background.g / 255.0, wc.background.b / 255.0, 1.0};
  webkit_web_view_set_background_color(shell.view, &background);
  gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));

  g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(shell.view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(shell.window, "configure-event", G_CALLBACK(on_configure), &shell);
  g_signal_connect(shell.window, "window-state-event", G_CALLBACK(on_window_state), &shell);
  g_signal_connect(shell.window, "delete-event", G_CALLBACK(on_close_request), &shell);
  g_signal_connect(shell.view, "close", G_CALLBACK(on_view_close), &shell);
  g_signal_connect(shell.view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_accel_group_connect(accel, GDK_KEY_w, GDK_CONTROL_MASK, GtkAccelFlags{},
                          g_cclosure_new(G_CALLBACK(on_close_shortcut), &shell, nullptr));
  gtk_accel_group_connect(accel, GDK_KEY_q, GDK_CONTROL_MASK, GtkAccelFlags{},
                          g_cclosure_new(G_CALLBACK(on_quit_shortcut), &shell, nullptr));
  gtk_window_add_accel_group(shell.window, accel);
  g_object_unref(accel);

  shell.gtk_desktop.attach(shell.window, shell.header, shell.view);
  // Titlebar buttons, sent to the page.
  shell.gtk_desktop.on_titlebar_action([&h](std::string_view action) { h.titlebar_clicked(action); });
  webkit_web_view_load_uri(shell.view, std::string{kEntryUrl}.c_str());
  gtk_widget_show_all(GTK_WIDGET(shell.window));
  gtk_window_present(shell.window);
}

bool Shell::create(std::function<void()> on_show, std::function<void()> on_quit) {
  tray = Tray::create(std::move(on_show), std::move(on_quit));
  return tray != nullptr;
}

void Shell::run() {
  const guint term = g_unix_signal_add(SIGTERM, on_quit_signal, nullptr);
  const guint interrupt = g_unix_signal_add(SIGINT, on_quit_signal, nullptr);
  gtk_main();
  g_source_remove(term);
  g_source_remove(interrupt);
}

void Shell::run_on_main(std::function<void()> work) {
  using Work = std::function<void()>;
  // Always deferred to the loop, even when called on the main thread.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Work*>(data))();
        return G_SOURCE_REMOVE;
      },
      gtk::release_callable(Work(std::move(work))), [](gpointer data) { gtk::reclaim<Work>(data); });
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc), build::accepts_test_switches());
  if (auto* error = std::get_if<std::string>(&parsed)) {
    std::cerr << "kvor: " << *error << '\n';
    return 2;
  }
  auto options = std::optional<Options>(std::move(std::get<Options>(parsed)));
  if (options->version) {
    std::cout << build::kProductName << ' ' << build::running_version() << '\n';
    return 0;
  }
  std::error_code exe_error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", exe_error);

  // 1. The built-in configuration, the permission table and the asset table, assembled on
  //    a thread with a large stack.
  std::variant<BuiltInConfig, std::string> assembled{std::string{"not assembled"}};
  if (!run_on_large_stack([&] {
        assembled = assemble_config(embedded::assets());
        if (auto* c = std::get_if<BuiltInConfig>(&assembled)) {
          c->version = std::string{build::running_version()};
          c->notification_sound = embedded::notification_sound();
        }
      })) {
    std::cerr << "unable to create thread with 8MiB stack\n";
    return kConfigFailedExit;
  }
  if (auto* error = std::get_if<std::string>(&assembled)) {
    std::cerr << "kvor: the configuration could not be created: " << *error << '\n';
    return kConfigFailedExit;
  }
  if (options->update_endpoint) std::get<BuiltInConfig>(assembled).update_endpoint = *options->update_endpoint;
  if (options->update_key) std::get<BuiltInConfig>(assembled).minisign_public_key = *options->update_key;
  const BuiltInConfig& config = std::get<BuiltInConfig>(assembled);

  // The web view's settings, before GTK and WebKit start (they may set the environment
  // that WebKit and its processes read).
  std::vector<std::string> web_problems;
  const auto web_settings = gtk::webview_settings_from(from_environment, web_problems);
  const bool composited = gtk::compositing_on(web_settings.compositing, gtk::hardware_gl_available(from_environment));
  // Without compositing the page arrives as plain images: the DMA-BUF renderer's GL
  // context in this process would only cost memory (a software GL here).
  if (!composited) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);

  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "kvor: cannot open a display\n";
    return 1;
  }

  // 2.–4. The start-up sequence: one instance, the host, the window, the tray and
  //        the event loop.
  const fs::path data_dir = fs::path(g_get_user_data_dir()) / config.bundle_id;
  const fs::path cache_dir = fs::path(g_get_user_cache_dir()) / config.bundle_id;
  StartupResult result;
  {
    Shell shell{config, *options, data_dir, cache_dir};
    shell.web_settings = web_settings;
    shell.web_problems = web_problems;
    shell.composited = composited;
    result = run_shell(
        shell.ports(), shell.instance, config, *options,
        HostPaths{data_dir, data_dir / "logs" / (config.product_name + ".log"), cache_dir, data_dir / "updates"});
  }
  if (result.restart) {
    // The executable's path as it was at start: after an update it names the new version,
    // while /proc/self/exe still names the replaced file.
    execv(executable.c_str(), argv);
    std::cerr << "kvor: restart failed\n";
  }
  return result.exit_code;
}
