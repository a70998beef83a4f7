#include "core/startup.hpp"

#include <iostream>
#include <memory>
#include <system_error>

#include "core/responder.hpp"
#include "core/urls.hpp"

namespace kvor::shell {

StartupResult run_shell(const Ports& ports, SingleInstance& instance, const BuiltInConfig& config,
                        const Options& options, const HostPaths& paths) {
  // 1. One instance per data folder: a later launch, with links or without, hands them to
  //    the running instance, which shows its window; this launch then ends.
  const auto start_links = deep_links_from(options.urls, config.deep_link_schemes);
  // Hand-overs arrive through the event loop, and only reach a running host.
  auto running = std::make_shared<Host*>(nullptr);
  if (!instance.become_primary([running, &config](std::vector<std::string> urls) {
        if (!*running) return;
        (*running)->show_window();
        // Untrusted input: only links of the app's own scheme reach the page.
        (*running)->deep_links_received(deep_links_from(urls, config.deep_link_schemes));
      })) {
    if (instance.hand_over(start_links)) return {0, false};
    std::cerr << "kvor: another instance runs but does not answer\n";
    return {1, false};
  }

  // 2. The host: the command bridge and the eight services, in their order.
  Host host(config, paths, ports, start_links);
  host.log().write(LogLevel::Info, "kvor", "starting " + config.product_name + " " + config.version);

  // 3. The main window, then the tray, notification clicks and the loopback responder.
  ports.window.open(host, config.window, host.window_state(config.window.label));
  // "Sair" ends the loop like any quit, so the window state is saved.
  if (!ports.tray.create([&host] { host.show_window(); }, [&host] { host.quit(0); })) {
    host.log().write(LogLevel::Error, "kvor", "the tray icon could not be created");
    std::cerr << "kvor: the tray icon could not be created\n";
    return {kSetupFailedExit, false};
  }
  ports.notifications.on_clicked([&host](std::string_view id) { host.notification_clicked(id); });
  Responder responder;
  try {
    if (!responder.start(options.loopback_port.value_or(kResponderPort)))
      host.log().write(LogLevel::Info, "responder", "the loopback port is taken; not answering");
  } catch (const std::system_error&) {
    ports.notifications.on_clicked(nullptr);
    std::cerr << "failed to spawn thread\n";
    return {kSetupFailedExit, false};
  }
  *running = &host;

  // 4. The event loop, until the application quits; then the window's state is kept.
  ports.loop.run();
  *running = nullptr;
  ports.notifications.on_clicked(nullptr);
  host.save_window_state(config.window.label, ports.window.state());
  responder.stop();
  const StartupResult result{host.exit_code(), host.restart_requested()};
  host.log().write(LogLevel::Info, "kvor", result.restart ? "restarting" : "quitting");
  return result;
}

}  // namespace kvor::shell
