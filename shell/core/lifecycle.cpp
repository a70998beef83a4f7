#include "core/lifecycle.hpp"

namespace kvor::shell {

void Lifecycle::show_window() {
  window_.window_op(WindowOp::Unminimize);
  window_.window_op(WindowOp::Show);
  window_.window_op(WindowOp::Focus);
}

void Lifecycle::close_window() {
  if (tray_.shown_by_desktop()) {
    window_.hide();
    return;
  }
  // Without a tray a hidden window could never come back: closing quits, and the window
  // state is saved as with any quit.
  log_.write(LogLevel::Info, "kvor", "no tray on this desktop: closing the window quits");
  quit(0);
}

void Lifecycle::quit(int code) {
  exit_code_ = code;
  loop_.quit();
}

void Lifecycle::restart() {
  restart_ = true;
  loop_.quit();
}

}  // namespace kvor::shell
