#include "core/startup.hpp"

#include <iostream>
#include <memory>
#include <system_error>

#include "core/responder.hpp"
#include "core/urls.hpp"

namespace kvor::shell {

StartupResult run_shell(ShellPlatform& platform, const BuiltInConfig& config, const Options& options,
                        const HostPaths& paths) {
  // 1. One instance per data folder: a later launch, with links or without, hands them to
  //    the running instance, which shows its window; this launch then ends.
  const auto start_links = deep_links_from(options.urls, config.deep_link_schemes);
  // Hand-overs arrive through the event loop, and only reach a running host.
  auto running = std::make_shared<Host*>(nullptr);
  if (!platform.single_instance().become_primary([running, &platform, &config](std::vector<std::string> urls) {
        if (!*running) return;
        platform.show_main_window();
        // Untrusted input: only links of the app's own scheme reach the page.
        (*running)->deep_links_received(deep_links_from(urls, config.deep_link_schemes));
      })) {
    if (platform.single_instance().hand_over(start_links)) return {0, false};
    std::cerr << "kvor: another instance runs but does not answer\n";
    return {1, false};
  }

  // 2. The host: the command bridge and the eight services, in their order.
  Host host(config, paths, platform.desktop(), start_links);
  host.log().write(LogLevel::Info, "kvor", "starting " + config.product_name + " " + config.version);

  // 3. The main window, then the setup step and the loopback responder.
  platform.open_main_window(host, config.window, host.window_state(config.window.label));
  if (!platform.setup(host)) {
    host.log().write(LogLevel::Error, "kvor", "the setup step failed");
    std::cerr << "kvor: the setup step failed\n";
    return {kSetupFailedExit, false};
  }
  Responder responder;
  try {
    if (!responder.start(options.loopback_port.value_or(kResponderPort)))
      host.log().write(LogLevel::Info, "responder", "the loopback port is taken; not answering");
  } catch (const std::system_error&) {
    std::cerr << "failed to spawn thread\n";
    return {kSetupFailedExit, false};
  }
  *running = &host;

  // 4. The event loop, until the application quits; then the window's state is kept.
  const WindowState state = platform.run();
  *running = nullptr;
  host.save_window_state(config.window.label, state);
  responder.stop();
  const StartupResult result{platform.exit_code(), platform.restart_requested()};
  host.log().write(LogLevel::Info, "kvor", result.restart ? "restarting" : "quitting");
  return result;
}

}  // namespace kvor::shell
