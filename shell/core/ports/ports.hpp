#pragma once
// What a desktop port gives the core: small interfaces, implemented by one class or by
// several. Every method is called on the main thread unless it says otherwise; callbacks
// are called on the main thread too. The single instance (core/single_instance.hpp) comes
// apart, since it is settled before anything else exists.
#include "core/ports/desktop.hpp"
#include "core/ports/event_loop.hpp"
#include "core/ports/file_swap.hpp"
#include "core/ports/http.hpp"
#include "core/ports/notifications.hpp"
#include "core/ports/tray.hpp"
#include "core/ports/web_view.hpp"
#include "core/ports/window.hpp"

namespace kvor::shell {

struct Ports {
  Window& window;
  WebView& web_view;
  Notifications& notifications;
  TrayIcon& tray;
  Desktop& desktop;
  EventLoop& loop;
  HttpClient& http;
  FileSwap& file_swap;
};

}  // namespace kvor::shell
