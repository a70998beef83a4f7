#pragma once
// What every host service is given: the configuration, the folders, the port's
// interfaces, the log, the command bridge to register on, the way to send host events to
// the page, and the application's lifecycle.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/bridge.hpp"
#include "core/config.hpp"
#include "core/lifecycle.hpp"
#include "core/log.hpp"
#include "core/ports/ports.hpp"

namespace kvor::shell {

struct HostPaths {
  std::filesystem::path data_dir;  // store and window-state files
  std::filesystem::path log_file;
  std::filesystem::path cache_dir;  // the application's own cache folder: the notification sound
  /// Update downloads; empty: the "updates" folder of the data folder.
  std::filesystem::path download_dir;
};

/// Host events on their way to the page's listeners.
class PageEvents {
 public:
  PageEvents(WebView& view, LogFile& log) : view_(view), log_(log) {}
  /// Sends the event; a failure is logged as "`tag` emit falhou: " (not at all without a tag).
  void emit(std::string_view event, const Json& payload, std::string_view tag = {});
  /// Whether the page on the app origin is loaded: events that come from the desktop
  /// (rather than answer the page) are only delivered while it is.
  bool page_ready() const { return page_ready_; }
  void set_page_ready(bool ready) { page_ready_ = ready; }

 private:
  WebView& view_;
  LogFile& log_;
  bool page_ready_ = false;
};

struct ServiceContext {
  const BuiltInConfig& config;
  const HostPaths& paths;
  const Ports& ports;
  LogFile& log;
  Bridge& bridge;
  PageEvents& events;
  Lifecycle& life;
};

}  // namespace kvor::shell
