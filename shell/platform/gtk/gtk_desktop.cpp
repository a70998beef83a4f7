/*
 * Implements the GTK port's desktop services on a session D-Bus connection opened in the
 * constructor; each D-Bus method returns early or reports failure when it is missing.
 * Notifications go to the freedesktop server by asynchronous calls whose C++ callbacks are boxed
 * with release_callable and reclaimed once in the reply handler. A name watch tracks the server's
 * unique name and markup support, so clicks from other senders are dropped. attach must run once
 * the window exists; it installs the CSS providers and titlebar buttons that later calls restyle.
 * The sound player is cached under a mutex.
 */
#include "platform/gtk/gtk_desktop.hpp"

#include <X11/extensions/scrnsaver.h>
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <stdio.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/bridge_script.hpp"
#include "core/notifications.hpp"
#include "core/update_install.hpp"
#include "core/urls.hpp"

namespace kvor::shell::gtk {

namespace {

constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

// The main window's title bar in the page's colour, with icons and text that contrast
// with it. Scoped to the main window's own class: other windows keep the theme.
std::string css_for(Rgb c) {
  const Rgb fg = titlebar_foreground(c);
  char css[512];
  // Twelve byte-sized values fit well within the 512-byte buffer; snprintf would truncate rather
  // than overflow.
  std::snprintf(css, sizeof css,
                "window.kvor-main, window.kvor-main headerbar { background: rgb(%u,%u,%u); color: rgb(%u,%u,%u); "
                "border-color: rgb(%u,%u,%u); box-shadow: none; }"
                "window.kvor-main headerbar button, window.kvor-main headerbar button image "
                "{ color: rgb(%u,%u,%u); -gtk-icon-shadow: none; }",
                c.r, c.g, c.b, fg.r, fg.g, fg.b, c.r, c.g, c.b, fg.r, fg.g, fg.b);
  return css;
}

// Seconds idle as the X server's screen-saver extension sees it, or -1.
double x11_idle_seconds() {
  GdkDisplay* display = gdk_display_get_default();
  // Returns -1 when the display is not X11, as under Wayland, or when the extension or its info
  // block is unavailable.
  if (!display || !GDK_IS_X11_DISPLAY(display)) return -1;
  Display* x = gdk_x11_display_get_xdisplay(display);
  int event_base = 0, error_base = 0;
  if (!XScreenSaverQueryExtension(x, &event_base, &error_base)) return -1;
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (!info) return -1;
  double seconds = -1;
  // The server reports milliseconds: 90500 gives 90.5 seconds.
  if (XScreenSaverQueryInfo(x, DefaultRootWindow(x), info)) seconds = static_cast<double>(info->idle) / 1000.0;
  XFree(info);
  return seconds;
}

}  // namespace

// If the session bus cannot be reached, bus_ stays null and the error is dropped; the CSS
// providers are still created so attach works without a bus.
GtkDesktop::GtkDesktop(std::string desktop_entry) : desktop_entry_(std::move(desktop_entry)) {
  GError* raw = nullptr;
  bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  titlebar_css_.reset(gtk_css_provider_new());
  buttons_css_.reset(gtk_css_provider_new());
  // A click on a notification comes back as the server's ActionInvoked signal.
  if (bus_) {
    // Subscribed for any sender; on_action_invoked does the sender check. The raw this has no
    // destroy notify, so the destructor must unsubscribe.
    action_subscription_ =
        g_dbus_connection_signal_subscribe(bus_.get(), nullptr, kNotifications, "ActionInvoked", kNotificationsPath,
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_action_invoked, this, nullptr);
    watch_notification_server();
  }
}

// Follows who owns the notification server's name, and asks it whether it reads markup.
void GtkDesktop::watch_notification_server() {
  // When the name appears, the owner's unique name is recorded and markup is assumed until
  // GetCapabilities replies; when it vanishes, the owner is cleared and later clicks are ignored.
  server_watch_ = g_bus_watch_name_on_connection(
      bus_.get(), kNotifications, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection* bus, const char*, const char* owner, gpointer self) {
        auto& desktop = *static_cast<GtkDesktop*>(self);
        desktop.server_owner_ = owner;
        desktop.server_markup_ = true;
        // NO_AUTO_START keeps this query from launching a server; it waits up to 5000 ms, and a
        // failed reply leaves the assumed markup setting as it was.
        g_dbus_connection_call(
            bus, owner, kNotificationsPath, kNotifications, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer target) {
              GVariantPtr answer(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
              if (!answer) return;
              bool markup = false;
              GVariantIter* caps = nullptr;
              g_variant_get(answer.get(), "(as)", &caps);
              const char* cap = nullptr;
              while (g_variant_iter_loop(caps, "&s", &cap)) markup = markup || std::string_view{cap} == "body-markup";
              g_variant_iter_free(caps);
              static_cast<GtkDesktop*>(target)->server_markup_ = markup;
            },
            self);
      },
      [](GDBusConnection*, const char*, gpointer self) { static_cast<GtkDesktop*>(self)->server_owner_.clear(); }, this,
      nullptr);
}

void GtkDesktop::on_action_invoked(GDBusConnection*, const char* sender, const char*, const char*, const char*,
                                   GVariant* params, gpointer self) {
  auto& desktop = *static_cast<GtkDesktop*>(self);
  // Only the notification server's own signal counts, not one any program on the bus sends.
  if (!sender || desktop.server_owner_.empty() || desktop.server_owner_ != sender) return;
  // The type is checked first so that g_variant_get below never meets an unexpected signature.
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) return;
  guint32 id = 0;
  const char* action = nullptr;
  g_variant_get(params, "(u&s)", &id, &action);
  // Only the "default" action is forwarded, and the server's number goes through notification_id,
  // so the core sees the same id post reported.
  if (std::string_view{action} == "default" && desktop.clicked_) desktop.clicked_(notification_id(id));
}

GtkDesktop::~GtkDesktop() {
  // The watch and subscription go first, so no callback can reach this object while it is being
  // destroyed.
  if (server_watch_) g_bus_unwatch_name(server_watch_);
  if (action_subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), action_subscription_);
  // The lock keeps a concurrent play_sound from using the player while it is torn down; the player
  // is set to NULL state before its reference is dropped.
  std::lock_guard lock(sound_mutex_);
  if (player_) {
    gst_element_set_state(player_, GST_STATE_NULL);
    gst_object_unref(player_);
  }
}

void GtkDesktop::attach(GtkWindow* window, GtkWidget* header, WebKitWebView* view) {
  window_ = window;
  header_ = header;
  view_ = view;
  // The class scopes the screen-wide provider's rules to this window.
  gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(window)), "kvor-main");
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window)),
                                            GTK_STYLE_PROVIDER(titlebar_css_.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The brand colour until the page sets its own; the theme keeps following the system.
  const std::string css = css_for({90, 24, 128});
  gtk_css_provider_load_from_data(titlebar_css_.get(), css.c_str(), -1, nullptr);
  // The buttons are created here, so set_nav_enabled has nothing to change before attach.
  add_titlebar_buttons();
}

void GtkDesktop::add_titlebar_buttons() {
  // Flat buttons with a rounded dark highlight on hover, only while enabled.
  char css[512];
  std::snprintf(css, sizeof css,
                "button.kvor-nav { background: none; border: none; box-shadow: none; min-width: %dpx; "
                "min-height: %dpx; padding: 0; border-radius: %dpx; }"
                "button.kvor-nav:hover:not(:disabled) { background: rgba(0,0,0,%.2f); }",
                static_cast<int>(kButtonWidth), static_cast<int>(kButtonHeight), static_cast<int>(kCornerRadius),
                kHoverAlpha);
  gtk_css_provider_load_from_data(buttons_css_.get(), css, -1, nullptr);
  // One priority above the titlebar provider, so the button rules win where both match.
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(header_), GTK_STYLE_PROVIDER(buttons_css_.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  for (std::size_t i = 0; i < kTitlebarButtons.size(); ++i) {
    const auto& spec = kTitlebarButtons[i];
    const std::string icon{spec.icon}, label{spec.label};
    GtkWidget* image = gtk_image_new_from_icon_name(icon.c_str(), GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_opacity(image, icon_alpha(true));
    GtkWidget* button = gtk_button_new();
    gtk_button_set_image(GTK_BUTTON(button), image);
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    gtk_widget_set_can_focus(button, FALSE);
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);  // centred on the window buttons' line
    gtk_widget_set_tooltip_text(button, label.c_str());
    atk_object_set_name(gtk_widget_get_accessible(button), label.c_str());
    gtk_style_context_add_class(gtk_widget_get_style_context(button), "kvor-nav");
    gtk_widget_set_name(button, std::string{spec.action}.c_str());
    // The pointer is read back as a C string in on_titlebar_clicked, so each action text must be
    // NUL-terminated and outlive the button.
    g_object_set_data(G_OBJECT(button), "kvor-action", const_cast<char*>(spec.action.data()));
    g_signal_connect(button, "clicked", G_CALLBACK(on_titlebar_clicked), this);
    gtk_header_bar_pack_start(GTK_HEADER_BAR(header_), button);
    // Kept in the same order as kTitlebarButtons, which set_nav_enabled relies on to match ids to
    // widgets.
    nav_buttons_[i] = button;
  }
}

void GtkDesktop::on_titlebar_clicked(GtkButton* button, gpointer self) {
  // An insensitive button sends no click; the action names are static texts.
  const auto* action = static_cast<const char*>(g_object_get_data(G_OBJECT(button), "kvor-action"));
  auto& desktop = *static_cast<GtkDesktop*>(self);
  if (action && desktop.titlebar_action_) desktop.titlebar_action_(action);
}

void GtkDesktop::set_badge(const Badge& badge) {
  if (!bus_) return;
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(badge.count));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(badge.visible));
  const std::string app_uri = "application://" + desktop_entry_;
  g_dbus_connection_emit_signal(bus_.get(), nullptr, "/com/canonical/unity/launcherentry/kvor",
                                "com.canonical.Unity.LauncherEntry", "Update",
                                g_variant_new("(sa{sv})", app_uri.c_str(), &properties), nullptr);
  // The flush sends the signal now rather than when the connection next writes.
  g_dbus_connection_flush(bus_.get(), nullptr, nullptr, nullptr);
}

bool GtkDesktop::open_with_system(const std::string& url) {
  // The default handler of the URL's scheme gets the URL unchanged, as one argument,
  // without a shell.
  GError* raw = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw);
  // The error is only freed; callers see just whether the launch succeeded.
  GErrorPtr error(raw);
  return opened;
}

double GtkDesktop::idle_seconds() {
  if (bus_) {
    GError* raw = nullptr;
    // Mutter's idle monitor is tried first, with a 500 ms limit and no auto-start; any failure
    // falls through to X11, which yields -1 when it is unavailable too.
    GVariantPtr answer(g_dbus_connection_call_sync(bus_.get(), "org.gnome.Mutter.IdleMonitor",
                                                   "/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor",
                                                   "GetIdletime", nullptr, G_VARIANT_TYPE("(t)"),
                                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, &raw));
    GErrorPtr error(raw);
    if (answer) {
      guint64 ms = 0;
      g_variant_get(answer.get(), "(t)", &ms);
      return static_cast<double>(ms) / 1000.0;
    }
  }
  return x11_idle_seconds();
}

void GtkDesktop::set_titlebar_color(Rgb color, bool) {
  // Only this window's bar changes; the application's theme keeps following the system.
  const std::string css = css_for(color);
  gtk_css_provider_load_from_data(titlebar_css_.get(), css.c_str(), -1, nullptr);
}

void GtkDesktop::set_nav_enabled(bool back, bool forward) {
  const NavEnabled nav{back, forward};
  for (std::size_t i = 0; i < kTitlebarButtons.size(); ++i) {
    GtkWidget* button = nav_buttons_[i];
    if (!button) continue;
    // A disabled button is insensitive, so it sends no click, and its icon is dimmed through
    // icon_alpha.
    const bool enabled = nav.enabled(kTitlebarButtons[i].id);
    gtk_widget_set_sensitive(button, enabled);
    if (GtkWidget* image = gtk_button_get_image(GTK_BUTTON(button))) gtk_widget_set_opacity(image, icon_alpha(enabled));
  }
}

std::string notification_id(std::uint32_t server_id) {
  // 0 never names a notification, so it maps to the empty id: 42 gives "42", 0 gives "".
  return server_id == 0 ? std::string{} : std::to_string(server_id);
}

std::uint32_t server_id_of(std::string_view id) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value);
  // Only a whole-string parse counts: "42" gives 42, while "42x", "", and "5000000000", which is
  // out of range, all give 0, which Notify treats as a new notification.
  return error == std::errc{} && end == id.data() + id.size() ? value : 0;
}

void GtkDesktop::post(const NotificationRequest& request, std::function<void(std::string, std::string)> posted) {
  // Without a bus the callback runs at once, synchronously, with an empty id and the reason.
  if (!bus_) return posted({}, "no session bus");
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "Abrir");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  std::string entry = desktop_entry_;
  // Strips the suffix for the hint: "kvor.desktop" becomes "kvor", and a bare ".desktop" is left
  // as is.
  if (entry.size() > 8 && entry.ends_with(".desktop")) entry.resize(entry.size() - 8);
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(entry.c_str()));
  if (request.chat) g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("im.received"));
  if (!request.thread_id.empty())
    g_variant_builder_add(&hints, "{sv}", "x-kvor-thread-id", g_variant_new_string(request.thread_id.c_str()));
  // The summary is plain text; the body is escaped only for a server that reads markup.
  const std::string body = notification_body(request.body, server_markup_);
  // The server replaces the notification it knows by this number (0: a new one).
  GVariant* args = g_variant_new("(susssasa{sv}i)", "Kvor", server_id_of(request.replaces), "kvor",
                                 request.title.c_str(), body.c_str(), &actions, &hints, -1);
  using Done = std::function<void(std::string, std::string)>;
  // The reply handler reclaims the callback and calls it exactly once, with an id and "" on
  // success, or "" and the error message on failure or after the 5000 ms timeout. The -1 in args
  // asks the server for its default expiry.
  g_dbus_connection_call(
      bus_.get(), kNotifications, kNotificationsPath, kNotifications, "Notify", args, G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto done = reclaim<Done>(data);
        GError* raw = nullptr;
        GVariantPtr answer(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        GErrorPtr error(raw);
        guint32 id = 0;
        if (answer) g_variant_get(answer.get(), "(u)", &id);
        (*done)(notification_id(id), error ? error->message : "");
      },
      release_callable(Done(std::move(posted))));
}

void GtkDesktop::permission(std::function<void(std::string)> done) {
  // The answer is mapped to the permission strings the core expects, "granted" or "denied".
  server_answers([done = std::move(done)](bool answers) { done(answers ? "granted" : "denied"); });
}

void GtkDesktop::request_permission(std::function<void(bool)> done) {
  server_answers(std::move(done));
}

void GtkDesktop::server_answers(std::function<void(bool)> done) {
  // The desktop has no per-application permission: notifications can be shown when a
  // notification server answers.
  if (!bus_) return done(false);
  using Done = std::function<void(bool)>;
  // Any well-typed reply within 5000 ms counts as a server being present; an error or timeout
  // gives false.
  g_dbus_connection_call(
      bus_.get(), kNotifications, kNotificationsPath, kNotifications, "GetServerInformation", nullptr,
      G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto finish = reclaim<Done>(data);
        GError* raw = nullptr;
        GVariantPtr answer(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        GErrorPtr error(raw);
        (*finish)(answer != nullptr);
      },
      release_callable(Done(std::move(done))));
}

bool GtkDesktop::play_sound(const std::string& file) {
  std::lock_guard lock(sound_mutex_);
  // One player is cached for the last file; asking for another file replaces it.
  if (!player_ || player_file_ != file) {
    // GStreamer is started on the first sound only: its plugin registry is slow to load.
    if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr)) return false;
    if (player_) {
      gst_element_set_state(player_, GST_STATE_NULL);
      gst_object_unref(player_);
      player_ = nullptr;
    }
    GstElement* player = gst_element_factory_make("playbin", "kvor-notification-sound");
    if (!player) return false;
    GCharPtr uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
    if (!uri) {
      gst_object_unref(player);
      return false;
    }
    g_object_set(player, "uri", uri.get(), nullptr);
    player_ = GST_ELEMENT(gst_object_ref_sink(player));  // the cache owns the one reference
    player_file_ = file;
  }
  // Back to the start, then play: a sound still playing restarts from the beginning.
  gst_element_set_state(player_, GST_STATE_READY);
  return gst_element_set_state(player_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void GtkDesktop::window_op(WindowOp op) {
  // Operations before attach are ignored.
  if (!window_) return;
  switch (op) {
    case WindowOp::Unminimize:
      gtk_window_deiconify(window_);
      break;
    case WindowOp::Show:
      gtk_widget_show(GTK_WIDGET(window_));
      break;
    case WindowOp::Focus:
      gtk_window_present(window_);
      break;
  }
}

std::optional<Json> GtkDesktop::window_query(std::string_view operation) {
  if (!window_) return std::nullopt;
  GtkWidget* widget = GTK_WIDGET(window_);
  // Sizes and positions are multiplied by the scale factor into device pixels: an 800x600 window
  // at scale 2 reports 1600x1200.
  const int scale = gtk_widget_get_scale_factor(widget);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
  if (operation == "title") return Json(gtk_window_get_title(window_) ? gtk_window_get_title(window_) : "");
  if (operation == "scale_factor") return Json(scale);
  if (operation == "inner_size") {
    GtkAllocation a;
    // The inner size is the web view's allocation, not the window's.
    gtk_widget_get_allocation(GTK_WIDGET(view_), &a);
    return Json{{"width", a.width * scale}, {"height", a.height * scale}};
  }
  if (operation == "outer_size") {
    int w = 0, h = 0;
    gtk_window_get_size(window_, &w, &h);
    return Json{{"width", w * scale}, {"height", h * scale}};
  }
  if (operation == "inner_position" || operation == "outer_position") {
    int x = 0, y = 0;
    // Both position queries report the window's position.
    gtk_window_get_position(window_, &x, &y);
    return Json{{"x", x * scale}, {"y", y * scale}};
  }
  if (operation == "is_maximized") return Json(gtk_window_is_maximized(window_) != FALSE);
  if (operation == "is_minimized") return Json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (operation == "is_fullscreen") return Json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (operation == "is_focused") return Json(gtk_window_is_active(window_) != FALSE);
  if (operation == "is_visible") return Json(gtk_widget_get_visible(widget) != FALSE);
  if (operation == "is_decorated") return Json(gtk_window_get_decorated(window_) != FALSE);
  if (operation == "is_resizable") return Json(gtk_window_get_resizable(window_) != FALSE);
  if (operation == "theme") {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return Json(dark ? "dark" : "light");
  }
  // Unknown operations, like calls before attach, give nullopt.
  return std::nullopt;
}

void GtkDesktop::emit_to_page(std::string_view event, const Json& payload,
                              std::function<void(const std::string&)> failed) {
  if (!view_) {
    if (failed) failed("no web view");
    return;
  }
  // The replace handler substitutes invalid UTF-8 instead of throwing.
  const auto text = [](const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); };
  // The payload is dumped and then encoded again as a JSON string, so the page receives text to
  // parse. For example, event "x" with {"a":1} passes "x" and "{\"a\":1}". The script throws when
  // the bridge function is missing, which reaches failed as an evaluation error.
  const std::string script = std::string{"if (!window."} + kEmitFunction +
                             ") throw new Error('the page has no host bridge'); window." + kEmitFunction + "(" +
                             text(Json(std::string{event})) + ", " + text(Json(text(payload))) + "); true;";
  using Failed = std::function<void(const std::string&)>;
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto report = reclaim<Failed>(data);
        GError* raw = nullptr;
        GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw));
        GErrorPtr error(raw);
        // A null failed callback is allowed; errors are then dropped.
        if (error && *report) (*report)(error->message);
      },
      release_callable(Failed(std::move(failed))));
}

HttpReply GtkDesktop::fetch(const std::string& url, const Headers& headers, const HttpSink& sink) {
  return http_.fetch(url, headers, sink);
}

void GtkDesktop::cancel_all() {
  http_.cancel_all();
}

// Chosen at compile time from the build's architecture.
std::pair<std::string, std::string> GtkDesktop::update_target() {
#if defined(__x86_64__)
  return {"linux", "x86_64"};
#elif defined(__aarch64__)
  return {"linux", "aarch64"};
#else
  return {"linux", "unknown"};
#endif
}

bool GtkDesktop::exchange_folders(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Linux swaps two names in one step (one folder is never missing in between).
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

std::filesystem::path GtkDesktop::application_dir() {
  // An application folder holds the executable and the marker its package puts there; a
  // build folder or a distribution's package has no marker and is never replaced.
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An empty path means there is no replaceable application folder.
  if (ec) return {};
  const auto folder = exe.parent_path();
  if (!std::filesystem::is_regular_file(folder / kAppFolderMarker, ec)) return {};
  return folder;
}

}  // namespace kvor::shell::gtk
