/*
 * Builds the tray icon and its two-item menu, and reports whether the desktop can show it.
 * create() goes through the private constructor and returns null when build() fails partway; the
 * destructor then frees only what build() already made, since every owned field starts at null or
 * zero. The menu items call on_show and on_quit, which run the stored callbacks.
 */
#include "platform/gtk/tray.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <libayatana-appindicator/app-indicator.h>

#include <string>

namespace kvor::shell::gtk {

std::unique_ptr<Tray> Tray::create(std::function<void()> show, std::function<void()> quit) {
  std::unique_ptr<Tray> tray(new Tray(std::move(show), std::move(quit)));
  // A partly built tray is dropped here, and its destructor releases only the pieces already set.
  if (!tray->build()) return nullptr;
  return tray;
}

Tray::Tray(std::function<void()> show, std::function<void()> quit) : show_(std::move(show)), quit_(std::move(quit)) {}

bool Tray::build() {
  AppIndicator* indicator = app_indicator_new("kvor", "kvor", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) return false;
  indicator_ = G_OBJECT(indicator);
  app_indicator_set_title(indicator, "Kvor");  // the tooltip hosts show

  menu_ = gtk_menu_new();
  if (!menu_) return false;
  // Turns the floating reference into an owned one, so the destructor can destroy the widget and
  // then drop this reference.
  g_object_ref_sink(menu_);
  GtkWidget* open = gtk_menu_item_new_with_label("Abrir Kvor");
  GtkWidget* leave = gtk_menu_item_new_with_label("Sair");
  if (!open || !leave) return false;
  g_signal_connect(open, "activate", G_CALLBACK(on_show), this);
  g_signal_connect(leave, "activate", G_CALLBACK(on_quit), this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), open);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), leave);
  gtk_widget_show_all(menu_);
  app_indicator_set_menu(indicator, GTK_MENU(menu_));
  // Hosts that send an activate (a middle or left click, as the host decides) show the window.
  app_indicator_set_secondary_activate_target(indicator, open);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);

  // Keeps watcher_present_ in step with whether any process owns the watcher name; the callbacks
  // run from the main loop, so the flag stays false until the loop has run.
  watch_ = g_bus_watch_name(
      G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, gpointer self) {
        static_cast<Tray*>(self)->watcher_present_ = true;
      },
      [](GDBusConnection*, const char*, gpointer self) { static_cast<Tray*>(self)->watcher_present_ = false; }, this,
      nullptr);
  return true;
}

bool Tray::shown_by_desktop() const {
  if (watcher_present_) return true;
  // The fallback icon needs a system tray manager on the X screen.
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = gdk_x11_display_get_xdisplay(display);
  // The selection name carries the screen number, e.g. screen 0 gives _NET_SYSTEM_TRAY_S0; any
  // owner of it means a tray manager is running.
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None;
}

Tray::~Tray() {
  if (watch_) g_bus_unwatch_name(watch_);
  if (indicator_) {
    g_signal_handlers_disconnect_by_data(indicator_, this);
    g_object_unref(indicator_);
  }
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

void Tray::on_show(GtkMenuItem*, gpointer self) {
  static_cast<Tray*>(self)->show_();
}
void Tray::on_quit(GtkMenuItem*, gpointer self) {
  static_cast<Tray*>(self)->quit_();
}

}  // namespace kvor::shell::gtk
