#include "core/host.hpp"

namespace kvor::shell {

Host::Host(const BuiltInConfig& config, HostPaths paths, const Ports& ports, std::vector<std::string> start_urls)
    : config_(config),
      paths_(std::move(paths)),
      ports_(ports),
      log_(paths_.log_file),
      events_(ports_.web_view, log_),
      life_(ports_.window, ports_.tray, ports_.loop, log_),
      context_{config_, paths_, ports_, log_, bridge_, events_, life_},
      deep_link_(context_, std::move(start_urls)) {
  // The shell's own commands, always allowed.
  desktop_.add_to(bridge_);
  notification_.add_commands_to(bridge_);
  // The eight host services, registered and initialised in this order.
  start(updater_);
  start(store_);
  start(process_);
  start(notification_);
  start(window_state_);
  start(opener_);
  start(deep_link_);
  start(log_service_);
  // The application's own operations: app information, host events, the window.
  app_.add_to(bridge_);
}

}  // namespace kvor::shell
