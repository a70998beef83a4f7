#pragma once
// How the application's window and run end, the same on every desktop: closing hides the
// window where the tray can bring it back and quits otherwise; quitting and restarting
// record how the run ends, then stop the event loop.
#include "core/log.hpp"
#include "core/ports/event_loop.hpp"
#include "core/ports/tray.hpp"
#include "core/ports/window.hpp"

namespace kvor::shell {

class Lifecycle {
 public:
  Lifecycle(Window& window, TrayIcon& tray, EventLoop& loop, LogFile& log)
      : window_(window), tray_(tray), loop_(loop), log_(log) {}
  /// Un-minimises, shows and focuses the main window, in that order.
  void show_window();
  /// The close button, the close shortcut or the page's window.close().
  void close_window();
  /// Ends the event loop; the process then exits with `code`.
  void quit(int code);
  /// Ends the event loop; the executable then starts again.
  void restart();
  int exit_code() const { return exit_code_; }
  bool restart_requested() const { return restart_; }

 private:
  Window& window_;
  TrayIcon& tray_;
  EventLoop& loop_;
  LogFile& log_;
  int exit_code_ = 0;
  bool restart_ = false;
};

}  // namespace kvor::shell
