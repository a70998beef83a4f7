#pragma once
// The GTK port of the desktop services: D-Bus (launcher badge, notifications, idle
// monitor), GIO (default handlers), GStreamer (the notification sound), libsoup (the
// updater's downloads), the folder exchange, host events into the web view, and the
// operations on the main window that the window (main.cpp) hands on to it.
#include <gst/gst.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <mutex>
#include <string>

#include "core/ports/ports.hpp"
#include "core/titlebar.hpp"
#include "platform/gtk/glib_ptr.hpp"
#include "platform/gtk/http.hpp"

namespace kvor::shell::gtk {

/// The core's opaque id of a notification the freedesktop server knows by `server_id`, and
/// back (0 for an id this port did not make).
std::string notification_id(std::uint32_t server_id);
std::uint32_t server_id_of(std::string_view notification_id);

class GtkDesktop final : public Desktop, public Notifications, public WebView, public HttpClient, public FileSwap {
 public:
  explicit GtkDesktop(std::string desktop_entry);
  ~GtkDesktop() override;

  /// The window and view the services act on; set once the window is built.
  void attach(GtkWindow* window, GtkWidget* header, WebKitWebView* view);
  /// Called with the action ("back", ...) of a titlebar button the user clicked.
  void on_titlebar_action(std::function<void(std::string_view)> action) { titlebar_action_ = std::move(action); }

  // The main window's operations (the window of main.cpp hands them on).
  void set_titlebar_color(Rgb color, bool dark);
  void set_nav_enabled(bool back, bool forward);
  void window_op(WindowOp op);
  std::optional<Json> window_query(std::string_view operation);

  // Desktop
  void set_badge(const Badge& badge) override;
  bool open_with_system(const std::string& url) override;
  double idle_seconds() override;
  std::pair<std::string, std::string> update_target() override;
  // Notifications: known to the core by notification_id of the server's number.
  void post(const NotificationRequest& request, std::function<void(std::string, std::string)> posted) override;
  void on_clicked(std::function<void(std::string_view)> clicked) override { clicked_ = std::move(clicked); }
  void permission(std::function<void(std::string)> done) override;
  void request_permission(std::function<void(bool)> done) override;
  bool play_sound(const std::string& file) override;
  // WebView
  void emit_to_page(std::string_view event, const Json& payload,
                    std::function<void(const std::string&)> failed) override;
  // HttpClient
  HttpReply fetch(const std::string& url, const Headers& headers, const HttpSink& sink) override;
  void cancel_all() override;
  // FileSwap
  std::filesystem::path application_dir() override;
  bool exchange_folders(const std::filesystem::path& a, const std::filesystem::path& b) override;

 private:
  void server_answers(std::function<void(bool)> done);
  static void on_action_invoked(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                                gpointer self);
  void watch_notification_server();
  std::function<void(std::string_view)> clicked_;
  std::function<void(std::string_view)> titlebar_action_;
  guint server_watch_ = 0;
  std::string server_owner_;   // the unique bus name of the notification server, "" when none
  bool server_markup_ = true;  // whether it reads markup in bodies (escaping until it says)
  Http http_{"Kvor"};
  guint action_subscription_ = 0;
  void add_titlebar_buttons();
  static void on_titlebar_clicked(GtkButton* button, gpointer self);
  std::string desktop_entry_;
  GObjectPtr<GDBusConnection> bus_;
  GObjectPtr<GtkCssProvider> titlebar_css_;
  GtkWindow* window_ = nullptr;  // owned by GTK's toplevel list
  GtkWidget* header_ = nullptr;
  std::array<GtkWidget*, kTitlebarButtons.size()> nav_buttons_{};  // owned by the header bar
  GObjectPtr<GtkCssProvider> buttons_css_;
  WebKitWebView* view_ = nullptr;

  std::mutex sound_mutex_;  // guards the cached player
  GstElement* player_ = nullptr;
  std::string player_file_;
};

}  // namespace kvor::shell::gtk
