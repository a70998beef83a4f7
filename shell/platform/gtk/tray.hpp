#pragma once
// The tray icon (StatusNotifierItem through libayatana-appindicator3, with the library's
// own fallback to a system-tray icon) and its menu: "Abrir Kvor", then "Sair".
#include <gtk/gtk.h>

#include <functional>

namespace kvor::shell::gtk {

class Tray {
 public:
  /// `show` runs for "Abrir Kvor" and the tray's activate; `quit` for "Sair".
  Tray(std::function<void()> show, std::function<void()> quit);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

 private:
  static void on_show(GtkMenuItem*, gpointer self);
  static void on_quit(GtkMenuItem*, gpointer self);
  std::function<void()> show_;
  std::function<void()> quit_;
  GObject* indicator_ = nullptr;  // owned
  GtkWidget* menu_ = nullptr;     // owned (sunk reference)
};

}  // namespace kvor::shell::gtk
