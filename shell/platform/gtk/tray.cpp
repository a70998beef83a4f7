#include "platform/gtk/tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

namespace kvor::shell::gtk {

Tray::Tray(std::function<void()> show, std::function<void()> quit) : show_(std::move(show)), quit_(std::move(quit)) {
  AppIndicator* indicator = app_indicator_new("kvor", "kvor", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  indicator_ = G_OBJECT(indicator);
  app_indicator_set_title(indicator, "Kvor");  // the tooltip hosts show

  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  GtkWidget* open = gtk_menu_item_new_with_label("Abrir Kvor");
  GtkWidget* leave = gtk_menu_item_new_with_label("Sair");
  g_signal_connect(open, "activate", G_CALLBACK(on_show), this);
  g_signal_connect(leave, "activate", G_CALLBACK(on_quit), this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), open);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), leave);
  gtk_widget_show_all(menu_);
  app_indicator_set_menu(indicator, GTK_MENU(menu_));
  // Hosts that send an activate (a middle or left click, as the host decides) show the window.
  app_indicator_set_secondary_activate_target(indicator, open);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
}

Tray::~Tray() {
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
