#pragma once
// The start-up sequence every port runs, from the parsed command line to the exit code:
// one instance per data folder (a later launch hands its links over and ends), the host
// with its eight services, the main window, the tray, the loopback responder, the event
// loop, and at the end the saved window state. A port implements the small interfaces of
// core/ports and the single instance with its toolkit, and nothing of this order.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/config.hpp"
#include "core/host.hpp"
#include "core/options.hpp"
#include "core/ports/ports.hpp"
#include "core/single_instance.hpp"
#include "core/window_state.hpp"

namespace kvor::shell {

/// Exit code when the tray cannot be created or a thread cannot start.
inline constexpr int kSetupFailedExit = 101;

struct StartupResult {
  int exit_code = 0;
  bool restart = false;  // the port starts the (possibly updated) executable again
};

/// Runs the shell. `options.loopback_port` replaces the responder's port (tests only).
StartupResult run_shell(const Ports& ports, SingleInstance& instance, const BuiltInConfig& config,
                        const Options& options, const HostPaths& paths);

}  // namespace kvor::shell
