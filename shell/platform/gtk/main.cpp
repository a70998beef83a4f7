// kvor: the desktop shell on GTK 3 + WebKitGTK. One window, "main", holding a web view on
// the embedded web client served from kvor-app://localhost/, and the command bridge
// between that page and the host services.
#include <glib-unix.h>
#include <gtk/gtk.h>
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
#include "core/responder.hpp"
#include "core/update_manifest.hpp"
#include "core/urls.hpp"
#include "platform/gtk/asset_scheme.hpp"
#include "platform/gtk/glib_ptr.hpp"
#include "platform/gtk/gtk_desktop.hpp"
#include "platform/gtk/tray.hpp"

namespace kvor::shell::build {
std::string_view running_version();
}

namespace {

namespace fs = std::filesystem;
using namespace kvor::shell;
using kvor::shell::gtk::GCharPtr;
using kvor::shell::gtk::GObjectPtr;
using kvor::shell::gtk::GtkDesktop;
using kvor::shell::gtk::Tray;

constexpr int kConfigFailedExit = 101;

struct Options {
  bool automation = false;                     // test mode: WebKit automation allowed
  std::optional<std::uint16_t> loopback_port;  // test mode only
  std::optional<std::string> update_endpoint;  // test mode only: a stand-in update service
  std::optional<std::string> update_key;       // test mode only: its signing key
  std::vector<std::string> args;
};

// Everything the running shell holds; built in start-up order, torn down in reverse.
struct Shell {
  Shell(const BuiltInConfig& c, Options o) : config(c), options(std::move(o)) {}
  const BuiltInConfig& config;
  Options options;
  GtkDesktop desktop{"kvor.desktop"};
  GObjectPtr<GApplication> app;  // the primary instance's name on the session bus, when it has it
  std::unique_ptr<Host> host;
  std::unique_ptr<Tray> tray;
  Responder responder;
  GObjectPtr<WebKitWebContext> context;
  GtkWindow* window = nullptr;  // owned by GTK's toplevel list
  GtkWidget* header = nullptr;
  WebKitWebView* view = nullptr;
  WindowState state;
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
  if (uri && is_external_url(uri) && !shell.desktop.open_with_system(uri))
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
  if (!shell.state.maximized && !shell.state.fullscreen) {
    int w = 0, h = 0, x = 0, y = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    shell.state.width = w;
    shell.state.height = h;
    shell.state.x = x;
    shell.state.y = y;
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  shell.state.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  shell.state.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

// Window-event handler: a close request (the close button, Ctrl+W) hides the window; the
// application keeps running with its page, push connection and tray icon.
gboolean on_close_request(GtkWidget* widget, GdkEvent*, gpointer) {
  gtk_widget_hide(widget);
  return TRUE;
}

gboolean on_close_shortcut(GtkAccelGroup*, GObject* window, guint, GdkModifierType, gpointer) {
  gtk_widget_hide(GTK_WIDGET(window));
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  if (event == WEBKIT_LOAD_STARTED) shell.host->set_page_ready(false);
  if (event == WEBKIT_LOAD_FINISHED) shell.host->set_page_ready(uri && is_app_origin(uri));
}

// A second launch with kvor:// URLs hands them to this instance and ends.
void on_app_open(GApplication*, GFile** files, gint count, const char*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  std::vector<std::string> args;
  for (gint i = 0; i < count; ++i) {
    GCharPtr uri(g_file_get_uri(files[i]));
    if (uri) args.emplace_back(uri.get());
  }
  // Untrusted input: only URLs of the app's own scheme reach the page, which turns them
  // into internal paths.
  shell.host->deep_links_received(deep_links_from(args, shell.config.deep_link_schemes));
}

// Activating the running application (launcher, notification server) shows its window.
void on_app_activate(GApplication*, gpointer data) {
  static_cast<Shell*>(data)->desktop.show_main_window();
}

// The session ending (SIGTERM) or Ctrl-C ends the loop the same way as quitting, so that
// the window state is saved.
gboolean on_quit_signal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

// The page (or an automation session) closing the view ends the application too.
void on_view_close(WebKitWebView*, gpointer) {
  gtk_main_quit();
}

// --- start-up -----------------------------------------------------------------------

WebKitWebContext* make_context(Shell& shell, const fs::path& data_dir, const fs::path& cache_dir) {
  // Persistent local storage and IndexedDB: a non-ephemeral data manager with its own folders.
  const std::string data = (data_dir / "webview").string();
  const std::string cache = (cache_dir / "webview").string();
  GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager.get());
  gtk::register_asset_scheme(context);  // before the first load
  if (shell.options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }
  return context;
}

void build_main_window(Shell& shell) {
  const auto& wc = shell.config.window;
  shell.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_widget_set_name(GTK_WIDGET(shell.window), wc.label.c_str());
  gtk_window_set_title(shell.window, wc.title.c_str());
  gtk_window_set_resizable(shell.window, wc.resizable);

  // Restored geometry (size and maximised state; positions only where the desktop allows).
  shell.state = shell.host->window_state(wc.label);
  gtk_window_set_default_size(shell.window, shell.state.width, shell.state.height);
  if (shell.state.x && shell.state.y) gtk_window_move(shell.window, *shell.state.x, *shell.state.y);
  if (shell.state.maximized) gtk_window_maximize(shell.window);

  // A client-side title bar with the title hidden, in the window's background colour.
  shell.header = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(shell.header), TRUE);
  gtk_header_bar_set_custom_title(GTK_HEADER_BAR(shell.header), gtk_label_new(nullptr));
  gtk_window_set_titlebar(shell.window, shell.header);

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  WebKitUserScript* script =
      webkit_user_script_new(std::string{bridge_script()}.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), script);
  webkit_user_script_unref(script);
  g_signal_connect(content.get(), (std::string{"script-message-with-reply-received::"} + kBridgeHandlerName).c_str(),
                   G_CALLBACK(on_bridge_message), &shell);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), kBridgeHandlerName, nullptr);

  shell.view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context.get(), "user-content-manager",
                                   content.get(), "is-controlled-by-automation", shell.options.automation, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(shell.view);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  GdkRGBA background{wc.background.r / 255.0, wc.background.g / 255.0, wc.background.b / 255.0, 1.0};
  webkit_web_view_set_background_color(shell.view, &background);
  gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));

  g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(shell.view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(shell.window, "configure-event", G_CALLBACK(on_configure), &shell);
  g_signal_connect(shell.window, "window-state-event", G_CALLBACK(on_window_state), &shell);
  g_signal_connect(shell.window, "delete-event", G_CALLBACK(on_close_request), &shell);
  g_signal_connect(shell.view, "close", G_CALLBACK(on_view_close), nullptr);
  g_signal_connect(shell.view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_accel_group_connect(accel, GDK_KEY_w, GDK_CONTROL_MASK, GtkAccelFlags{},
                          g_cclosure_new(G_CALLBACK(on_close_shortcut), nullptr, nullptr));
  gtk_window_add_accel_group(shell.window, accel);
  g_object_unref(accel);

  shell.desktop.attach(shell.window, shell.header, shell.view);
  webkit_web_view_load_uri(shell.view, std::string{kEntryUrl}.c_str());
  gtk_widget_show_all(GTK_WIDGET(shell.window));
  gtk_window_present(shell.window);
}

// The setup step: runs once on the main thread after the main window exists.
void setup(Shell& shell) {
  // The tray icon; "Sair" ends the loop like any quit, so the window state is saved.
  shell.tray = std::make_unique<Tray>([&shell] { shell.desktop.show_main_window(); },
                                      [&shell] { shell.desktop.exit_process(0); });
  // Notification clicks, routed back to the page.
  shell.desktop.on_notification_clicked([&shell](std::uint32_t id) { shell.host->notification_clicked(id); });
  // URLs from later launches, when this instance holds the application's name.
  if (shell.app) {
    g_signal_connect(shell.app.get(), "open", G_CALLBACK(on_app_open), &shell);
    g_signal_connect(shell.app.get(), "activate", G_CALLBACK(on_app_activate), &shell);
  }
  try {
    if (!shell.responder.start(shell.options.loopback_port.value_or(kResponderPort)))
      shell.host->log().write(LogLevel::Info, "responder", "the loopback port is taken; not answering");
  } catch (const std::system_error&) {
    std::cerr << "failed to spawn thread\n";
    std::exit(kConfigFailedExit);
  }
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--automation") {
      options.automation = true;
    } else if (arg == "--loopback-port" && i + 1 < argc) {
      std::uint16_t port = 0;
      const std::string_view value = argv[++i];
      if (std::from_chars(value.data(), value.data() + value.size(), port).ec != std::errc{}) return std::nullopt;
      options.loopback_port = port;
    } else if ((arg == "--update-endpoint" || arg == "--update-public-key") && i + 1 < argc) {
      (arg == "--update-endpoint" ? options.update_endpoint : options.update_key) = argv[++i];
    } else if (arg == "--version") {
      std::cout << build::kProductName << ' ' << build::running_version() << '\n';
      std::exit(0);
    } else if (!scheme_of(arg).empty()) {
      options.args.emplace_back(arg);  // start-up URLs; the deep-link service keeps its own
    } else {
      std::cerr << "kvor: unknown argument " << arg << '\n';
      return std::nullopt;
    }
  }
  // The loopback port and the update service are build settings outside the test mode.
  if ((options.loopback_port || options.update_endpoint || options.update_key) && !options.automation)
    return std::nullopt;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) return 2;
  std::error_code exe_error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", exe_error);

  // 1. The built-in configuration, the permission table and the asset table, assembled on
  //    a thread with a large stack.
  std::variant<BuiltInConfig, std::string> assembled{std::string{"not assembled"}};
  if (!run_on_large_stack([&] {
        assembled = assemble_config(embedded_assets());
        if (auto* c = std::get_if<BuiltInConfig>(&assembled)) c->version = std::string{build::running_version()};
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

  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "kvor: cannot open a display\n";
    return 1;
  }

  // A launch with deep links while an instance runs hands them over and ends. Without a
  // URL a launch opens its own window: there is no single-instance guard.
  const auto start_links = deep_links_from(options->args, config.deep_link_schemes);
  GObjectPtr<GApplication> app(g_application_new(config.bundle_id.c_str(), G_APPLICATION_HANDLES_OPEN));
  if (GError* raw = nullptr; !g_application_register(app.get(), nullptr, &raw)) {
    gtk::GErrorPtr error(raw);
    app.reset();  // no session bus: no forwarding either way
  } else if (g_application_get_is_remote(app.get())) {
    if (!start_links.empty()) {
      std::vector<GObjectPtr<GFile>> files;
      std::vector<GFile*> raw_files;
      for (const auto& url : start_links) {
        files.emplace_back(g_file_new_for_uri(url.c_str()));
        raw_files.push_back(files.back().get());
      }
      g_application_open(app.get(), raw_files.data(), static_cast<gint>(raw_files.size()), "");
      if (GDBusConnection* bus = g_application_get_dbus_connection(app.get()))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      return 0;
    }
    app.reset();
  }

  // 2. The host: the command bridge and the eight host services, in their order.
  const fs::path data_dir = fs::path(g_get_user_data_dir()) / config.bundle_id;
  const fs::path cache_dir = fs::path(g_get_user_cache_dir()) / config.bundle_id;
  Shell shell{config, std::move(*options)};
  shell.app = std::move(app);
  shell.host = std::make_unique<Host>(
      config, HostPaths{data_dir, data_dir / "logs" / (config.product_name + ".log"), fs::path(g_get_tmp_dir())},
      shell.desktop, start_links);
  shell.host->log().write(LogLevel::Info, "kvor", "starting " + config.product_name + " " + config.version);

  // 3. The main window on the embedded entry page, then the setup step.
  shell.context.reset(make_context(shell, data_dir, cache_dir));
  build_main_window(shell);
  setup(shell);

  // 4. The event loop, until the application quits.
  g_unix_signal_add(SIGTERM, on_quit_signal, nullptr);
  g_unix_signal_add(SIGINT, on_quit_signal, nullptr);
  gtk_main();

  shell.host->save_window_state(config.window.label, shell.state);
  shell.responder.stop();
  if (shell.desktop.restart_requested()) {
    shell.host->log().write(LogLevel::Info, "kvor", "restarting");
    // The executable's path as it was at start: after an update it names the new version,
    // while /proc/self/exe still names the replaced file.
    execv(executable.c_str(), argv);
    shell.host->log().write(LogLevel::Error, "kvor", "restart failed");
  }
  return shell.desktop.exit_code();
}
