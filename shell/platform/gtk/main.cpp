// kvor: the desktop shell on GTK 3 + WebKitGTK. One window, "main", holding a web view
// on the embedded web client served from kvor-app://localhost/.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <iostream>
#include <string_view>

#include "core/build_settings.hpp"
#include "platform/gtk/asset_scheme.hpp"

namespace {

constexpr const char* kEntryUrl = "kvor-app://localhost/index.html";

struct Shell {
  bool automation = false;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

WebKitWebView* view_for_automation(WebKitAutomationSession*, gpointer data) {
  return static_cast<Shell*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "kvor");
  webkit_application_info_set_version(info, 1, 0, 36);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(view_for_automation), data);
}

void build_window(Shell& shell) {
  WebKitWebContext* context = webkit_web_context_get_default();
  kvor::shell::gtk::register_asset_scheme(context);
  if (shell.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }

  shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(shell.window, "main");
  gtk_window_set_title(GTK_WINDOW(shell.window), "KVOR");
  gtk_window_set_default_size(GTK_WINDOW(shell.window), 1080, 720);

  // A client-side title bar without a title, in the brand colour until the page sets its own.
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  gtk_header_bar_set_custom_title(GTK_HEADER_BAR(header), gtk_label_new(nullptr));
  gtk_window_set_titlebar(GTK_WINDOW(shell.window), header);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window, headerbar { background: #5A1880; color: #ffffff; }", -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "is-controlled-by-automation", shell.automation, nullptr));
  GdkRGBA background{90 / 255.0, 24 / 255.0, 128 / 255.0, 1.0};
  webkit_web_view_set_background_color(shell.view, &background);
  gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
  g_signal_connect(shell.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(shell.view, kEntryUrl);
  gtk_widget_show_all(shell.window);
}

}  // namespace

int main(int argc, char** argv) {
  Shell shell;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--automation") {
      shell.automation = true;
    } else if (arg == "--version") {
      std::cout << kvor::shell::build::kProductName << ' ' << kvor::shell::build::kVersion << '\n';
      return 0;
    } else if (arg.rfind("kvor://", 0) == 0) {
      continue;  // deep links are taken up by the deep-link service
    } else {
      std::cerr << "kvor: unknown argument " << arg << '\n';
      return 2;
    }
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "kvor: cannot open a display\n";
    return 1;
  }
  build_window(shell);
  gtk_main();
  return 0;
}
