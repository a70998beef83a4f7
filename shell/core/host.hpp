#pragma once
// The platform-neutral host: the eight host services, in their order, and the command
// bridge with the shell's own commands. A desktop port gives it a DesktopPort and feeds it
// the page's messages.
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/bridge.hpp"
#include "core/config.hpp"
#include "core/desktop_port.hpp"
#include "core/log.hpp"
#include "core/notifications.hpp"
#include "core/store.hpp"
#include "core/update_manifest.hpp"
#include "core/updater.hpp"
#include "core/window_state.hpp"

namespace kvor::shell {

struct HostPaths {
  std::filesystem::path data_dir;  // store and window-state files
  std::filesystem::path log_file;
  std::filesystem::path cache_dir;  // the application's own cache folder: the notification sound
  /// Update downloads; empty: the "updates" folder of the data folder.
  std::filesystem::path download_dir;
};

/// The host services, in the order they are registered and initialised.
inline constexpr std::array<std::string_view, 8> kServiceOrder{"updater",      "store",  "process",   "notification",
                                                               "window-state", "opener", "deep-link", "log"};

/// The 16 128-byte notification sound carried in the executable.
std::span<const unsigned char> notification_sound();

/// The sound as a file for the desktop's player: `dir`/kvor-notification.mp3 in the
/// application's own cache folder (made private to the user), used only while its content
/// hash is the sound's; otherwise it is written again atomically (mode 0600). The path, or
/// an empty path when it cannot be written.
std::filesystem::path ensure_sound_file(const std::filesystem::path& dir, std::span<const unsigned char> sound);

class Host {
 public:
  Host(const BuiltInConfig& config, HostPaths paths, DesktopPort& port, std::vector<std::string> start_urls);

  /// Handles one raw message from the page; `reply` is called exactly once.
  void handle_message(std::string_view message, const Reply& reply) const { bridge_.handle(message, reply); }
  /// Sends a host event to the page's listeners; a failure is logged as "`tag` emit falhou: ".
  void emit(std::string_view event, const Json& payload, std::string_view tag = {});
  /// A titlebar button was clicked: its action goes to the page as `titlebar-action`.
  void titlebar_clicked(std::string_view action);

  LogFile& log() { return log_; }
  const std::vector<std::string>& start_urls() const { return start_urls_; }
  const std::vector<std::string>& initialised() const { return initialised_; }
  bool nav_back() const { return nav_back_; }
  bool nav_forward() const { return nav_forward_; }
  const NotificationBook& notifications() const { return notifications_; }

  /// The page on the app origin has loaded (true) or is being replaced (false): host
  /// events from the desktop are only delivered while it is loaded.
  void set_page_ready(bool ready) { page_ready_ = ready; }
  /// The desktop reports a click on the notification it knows by `system_id`: a chat
  /// notification's route goes to the page as `chat-notification-clicked`; others are ignored.
  void notification_clicked(std::uint32_t system_id);
  /// `kvor://` URLs received while running go to the page as the deep-link service's
  /// new-URL event, untouched: the page turns them into internal paths.
  void deep_links_received(const std::vector<std::string>& urls);

  /// The remembered state of a window, or the configured size when there is none.
  WindowState window_state(std::string_view label) const;
  /// Records a window's state and writes the file (at exit).
  void save_window_state(std::string_view label, const WindowState& state);

 private:
  void register_commands();
  void register_updater();
  void register_store();
  void register_process();
  void register_notification();
  void register_window_state();
  void register_opener();
  void register_deep_link();
  void register_log();
  void register_app_and_events();

  StoreFile* store_by_rid(const Json& rid);

  const BuiltInConfig& config_;
  HostPaths paths_;
  DesktopPort& port_;
  std::vector<std::string> start_urls_;
  std::vector<std::string> initialised_;
  Bridge bridge_;
  LogFile log_;
  WindowStates window_states_;
  NotificationBook notifications_;
  std::unique_ptr<Updater> updater_;
  std::map<std::int64_t, std::unique_ptr<StoreFile>> stores_;
  std::int64_t next_rid_ = 1;
  bool page_ready_ = false;
  bool nav_back_ = true;
  bool nav_forward_ = true;
};

}  // namespace kvor::shell
