#pragma once
// The GTK port of the desktop services: D-Bus (launcher badge, notifications, idle
// monitor), GIO (default handlers), GStreamer (the notification sound) and the window.
#include <gst/gst.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <mutex>
#include <string>

#include "core/desktop_port.hpp"
#include "core/titlebar.hpp"
#include "platform/gtk/glib_ptr.hpp"
#include "platform/gtk/http.hpp"

namespace kvor::shell::gtk {

/// The core's opaque id of a notification the freedesktop server knows by `server_id`, and
/// back (0 for an id this port did not make).
std::string notification_id(std::uint32_t server_id);
std::uint32_t server_id_of(std::string_view notification_id);

class GtkDesktop final : public DesktopPort {
 public:
  explicit GtkDesktop(std::string desktop_entry);
  ~GtkDesktop() override;

  /// The window and view the services act on; set once the window is built.
  void attach(GtkWindow* window, GtkWidget* header, WebKitWebView* view);
  /// Called with the port's id of a notification (notification_id) when the user clicks it.
  void on_notification_clicked(std::function<void(std::string_view)> clicked) { clicked_ = std::move(clicked); }
  /// Called with the action ("back", ...) of a titlebar button the user clicked.
  void on_titlebar_action(std::function<void(std::string_view)> action) { titlebar_action_ = std::move(action); }
  /// Un-minimises, shows and focuses the main window, in that order.
  void show_main_window();
  /// The exit code asked for by the page, and whether it asked for a restart.
  int exit_code() const { return exit_code_; }
  bool restart_requested() const { return restart_; }

  void set_badge(const Badge& badge) override;
  bool open_with_system(const std::string& url) override;
  double idle_seconds() override;
  void set_titlebar_color(Rgb color, bool dark) override;
  void set_nav_enabled(bool back, bool forward) override;
  void post_notification(const NotificationRequest& request,
                         std::function<void(std::string, std::string)> posted) override;
  void notification_permission(std::function<void(std::string)> done) override;
  void request_notification_permission(std::function<void(bool)> done) override;
  bool play_sound(const std::string& file) override;
  void window_op(WindowOp op) override;
  std::optional<Json> window_query(std::string_view operation) override;
  void emit_to_page(std::string_view event, const Json& payload,
                    std::function<void(const std::string&)> failed) override;
  HttpReply http_fetch(const std::string& url, const Headers& headers, const HttpSink& sink) override;
  void cancel_http() override;
  void run_on_main(std::function<void()> work) override;
  std::pair<std::string, std::string> update_target() override;
  bool exchange_folders(const std::filesystem::path& a, const std::filesystem::path& b) override;
  std::filesystem::path application_dir() override;
  void exit_process(int code) override;
  void restart_process() override;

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
  int exit_code_ = 0;
  bool restart_ = false;

  std::mutex sound_mutex_;  // guards the cached player
  GstElement* player_ = nullptr;
  std::string player_file_;
};

}  // namespace kvor::shell::gtk
