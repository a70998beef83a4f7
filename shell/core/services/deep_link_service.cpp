/*
 * Answers the page's query for the launch deep links and forwards links received while running as
 * a page event.
 */
#include "core/services/deep_link_service.hpp"

namespace kvor::shell {

void DeepLinkService::add_to(Bridge& bridge) {
  bridge.add_operation("plugin:deep-link|get_current", {}, [this](const Json&, Reply reply) {
    // With no start URLs it replies with an empty success rather than an empty list.
    if (start_urls_.empty()) return reply(Outcome::ok());
    reply(Outcome::ok(start_urls_));
  });
}

void DeepLinkService::received(const std::vector<std::string>& urls) {
  if (urls.empty()) return;
  c_.log.write(LogLevel::Info, "deep-link", "received " + std::to_string(urls.size()) + " URL(s) while running");
  c_.events.emit("deep-link://new-url", urls);
}

}  // namespace kvor::shell
