/*
 * Registers the page's open operation, which hands an address to the desktop's own handler. It
 * refuses a named program, accepts only addresses that is_external_url allows, and fails when no
 * application took the address.
 */
#include "core/services/opener_service.hpp"

#include <string>

#include "core/urls.hpp"

namespace kvor::shell {

void OpenerService::add_to(Bridge& bridge) {
  bridge.add_operation("plugin:opener|open", {{"path", ArgKind::Text}, {"with", ArgKind::OptionalText, false}},
                       [this](const Json& args, Reply reply) {
                         const auto url = args.at("path").get<std::string>();
                         // A `with` given as null counts as absent, and any other value is refused
                         // before the address is even checked.
                         if (args.contains("with") && !args.at("with").is_null())
                           return reply(Outcome::fail("opening with a named program is not allowed"));
                         if (!is_external_url(url))
                           return reply(Outcome::fail("only http, https, mailto and tel addresses are opened"));
                         if (!c_.ports.desktop.open_with_system(url))
                           return reply(Outcome::fail("no application opened " + url));
                         reply(Outcome::ok());
                       });
}

}  // namespace kvor::shell
