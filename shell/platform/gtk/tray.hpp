#pragma once
// The tray icon (StatusNotifierItem through libayatana-appindicator3, with the library's
// own fallback to a system-tray icon) and its menu: "Abrir Kvor", then "Sair".
#include <gtk/gtk.h>

#include <functional>
#include <memory>

namespace kvor::shell::gtk {

class Tray {
 public:
  /// `show` runs for "Abrir Kvor" and the tray's activate; `quit` for "Sair". Null when the
  /// icon or its menu cannot be created.
  static std::unique_ptr<Tray> create(std::function<void()> show, std::function<void()> quit);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  /// True when the desktop shows tray icons now (a StatusNotifier host, or a system tray
  /// for the fallback icon): only then can a hidden window be brought back from the tray.
  bool shown_by_desktop() const;

 private:
  Tray(std::function<void()> show, std::function<void()> quit);
  bool build();
  static void on_show(GtkMenuItem*, gpointer self);
  static void on_quit(GtkMenuItem*, gpointer self);
  std::function<void()> show_;
  std::function<void()> quit_;
  GObject* indicator_ = nullptr;  // owned
  GtkWidget* menu_ = nullptr;     // owned (sunk reference)
  guint watch_ = 0;
  bool watcher_present_ = false;  // a StatusNotifier watcher owns its name on the session bus
};

}  // namespace kvor::shell::gtk
