#pragma once
// The start-up sequence every port runs, from the parsed command line to the exit code:
// one instance per data folder (a later launch hands its links over and ends), the host
// with its eight services, the main window, the setup step, the loopback responder, the
// event loop, and at the end the saved window state. A port implements ShellPlatform with
// its toolkit and nothing of this order.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/config.hpp"
#include "core/desktop_port.hpp"
#include "core/host.hpp"
#include "core/options.hpp"
#include "core/single_instance.hpp"
#include "core/window_state.hpp"

namespace kvor::shell {

/// Exit code when the setup step fails (the tray cannot be created) or a thread cannot start.
inline constexpr int kSetupFailedExit = 101;

class ShellPlatform {
 public:
  virtual ~ShellPlatform() = default;
  /// The desktop services the host uses.
  virtual DesktopPort& desktop() = 0;
  virtual SingleInstance& single_instance() = 0;
  /// Builds the main window holding the web view on the app's entry page, with the
  /// remembered state, and shows it.
  virtual void open_main_window(Host& host, const MainWindowConfig& window, const WindowState& state) = 0;
  /// The setup step (tray, notification clicks, titlebar buttons); false when it fails.
  virtual bool setup(Host& host) = 0;
  /// Un-minimises, shows and focuses the main window.
  virtual void show_main_window() = 0;
  /// Runs the event loop until the application quits; returns the main window's state then.
  virtual WindowState run() = 0;
  /// After run(): the exit code asked for, and whether a restart was asked for.
  virtual int exit_code() = 0;
  virtual bool restart_requested() = 0;
};

struct StartupResult {
  int exit_code = 0;
  bool restart = false;  // the port starts the (possibly updated) executable again
};

/// Runs the shell. `loopback_port` replaces the responder's port (tests only).
StartupResult run_shell(ShellPlatform& platform, const BuiltInConfig& config, const Options& options,
                        const HostPaths& paths);

}  // namespace kvor::shell
