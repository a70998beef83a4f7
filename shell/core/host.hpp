#pragma once
// The platform-neutral host: the command bridge with the shell's own commands and the
// eight host services, each a module of its own (core/services), registered and
// initialised here in their order, and the application's lifecycle. A desktop port gives
// it its interfaces (core/ports) and feeds it the page's messages and the window's events.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/bridge.hpp"
#include "core/config.hpp"
#include "core/lifecycle.hpp"
#include "core/log.hpp"
#include "core/notifications.hpp"
#include "core/ports/ports.hpp"
#include "core/services/app_service.hpp"
#include "core/services/context.hpp"
#include "core/services/deep_link_service.hpp"
#include "core/services/desktop_commands.hpp"
#include "core/services/log_service.hpp"
#include "core/services/notification_service.hpp"
#include "core/services/opener_service.hpp"
#include "core/services/process_service.hpp"
#include "core/services/store_service.hpp"
#include "core/services/updater_service.hpp"
#include "core/services/window_state_service.hpp"
#include "core/window_state.hpp"

namespace kvor::shell {

/// The host services, in the order they are registered and initialised.
inline constexpr std::array<std::string_view, 8> kServiceOrder{"updater",      "store",  "process",   "notification",
                                                               "window-state", "opener", "deep-link", "log"};

class Host {
 public:
  Host(const BuiltInConfig& config, HostPaths paths, const Ports& ports, std::vector<std::string> start_urls);
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  /// Handles one raw message from the page; `reply` is called exactly once.
  void handle_message(std::string_view message, const Reply& reply) const { bridge_.handle(message, reply); }
  /// Sends a host event to the page's listeners; a failure is logged as "`tag` emit falhou: ".
  void emit(std::string_view event, const Json& payload, std::string_view tag = {}) {
    events_.emit(event, payload, tag);
  }
  /// A titlebar button was clicked: its action goes to the page as `titlebar-action`.
  void titlebar_clicked(std::string_view action) { desktop_.titlebar_clicked(action); }

  LogFile& log() { return log_; }
  const std::vector<std::string>& start_urls() const { return deep_link_.start_urls(); }
  const std::vector<std::string>& initialised() const { return initialised_; }
  bool nav_back() const { return desktop_.nav_back(); }
  bool nav_forward() const { return desktop_.nav_forward(); }
  const NotificationBook& notifications() const { return notification_.book(); }

  /// The page on the app origin has loaded (true) or is being replaced (false): host
  /// events from the desktop are only delivered while it is loaded.
  void set_page_ready(bool ready) { events_.set_page_ready(ready); }
  /// The desktop reports a click on the notification it knows by `system_id` (the port's
  /// opaque identity for it): a chat notification's route goes to the page as
  /// `chat-notification-clicked`; others are ignored.
  void notification_clicked(std::string_view system_id) { notification_.clicked(system_id); }
  /// `kvor://` URLs received while running go to the page as the deep-link service's
  /// new-URL event, untouched: the page turns them into internal paths.
  void deep_links_received(const std::vector<std::string>& urls) { deep_link_.received(urls); }

  /// The window's own events, as the port reports them: un-minimise, show and focus it; the
  /// close button (or shortcut, or the page's window.close()) hides it where the tray can
  /// bring it back and quits otherwise; quitting (a menu, a shortcut) ends the event loop
  /// with `code`.
  void show_window() { life_.show_window(); }
  void close_window() { life_.close_window(); }
  void quit(int code = 0) { life_.quit(code); }
  /// How the run ended, after the event loop returned.
  int exit_code() const { return life_.exit_code(); }
  bool restart_requested() const { return life_.restart_requested(); }

  /// The remembered state of a window, or the configured size when there is none.
  WindowState window_state(std::string_view label) const { return window_state_.state(label); }
  /// Records a window's state and writes the file (at exit).
  void save_window_state(std::string_view label, const WindowState& state) { window_state_.save(label, state); }

 private:
  template <class Service>
  void start(Service& service) {
    service.add_to(bridge_);
    initialised_.emplace_back(Service::kName);
  }

  const BuiltInConfig& config_;
  HostPaths paths_;
  Ports ports_;
  std::vector<std::string> initialised_;
  Bridge bridge_;
  LogFile log_;
  PageEvents events_;
  Lifecycle life_;
  ServiceContext context_;
  // The services; destroyed before the log and the bridge they use.
  DesktopCommands desktop_{context_};
  UpdaterService updater_{context_};
  StoreService store_{context_};
  ProcessService process_{context_};
  NotificationService notification_{context_};
  WindowStateService window_state_{context_};
  OpenerService opener_{context_};
  DeepLinkService deep_link_;
  LogService log_service_{context_};
  AppService app_{context_};
};

}  // namespace kvor::shell
