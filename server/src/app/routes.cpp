/*
 * Gathers each resource module's routes onto the routers of the two listening ports. Each module
 * adds its own handlers to the router it is given, using the shared ServerContext. The main API
 * gets every module, and the payments port gets only health and push.
 */
#include "app/routes.hpp"

#include "modules/auth/auth.hpp"
#include "modules/chat/chat.hpp"
#include "modules/enterprises/enterprises.hpp"
#include "modules/folders/folders.hpp"
#include "modules/health/health.hpp"
#include "modules/home/home.hpp"
#include "modules/link_preview/link_preview.hpp"
#include "modules/metrics/metrics.hpp"
#include "modules/preferences/preferences.hpp"
#include "modules/presence/presence.hpp"
#include "modules/profile/profile.hpp"
#include "modules/push/broadcasting.hpp"
#include "modules/updates/updates.hpp"
#include "modules/workspace/routes.hpp"

namespace kvor::app {

// Each module registers into the same router, so the routes from every module share one table.
void register_main_api(http::Router& router, ServerContext& ctx) {
  modules::health::register_routes(router, ctx);
  modules::auth::register_routes(router, ctx);
  modules::enterprises::register_routes(router, ctx);
  modules::push::register_routes(router, ctx);
  modules::presence::register_routes(router, ctx);
  modules::metrics::register_routes(router, ctx);
  modules::updates::register_routes(router, ctx);
  modules::preferences::register_routes(router, ctx);
  modules::workspace::register_routes(router, ctx);
  modules::folders::register_routes(router, ctx);
  modules::profile::register_routes(router, ctx);
  modules::home::register_routes(router, ctx);
  modules::chat::register_routes(router, ctx);
  modules::link_preview::register_routes(router, ctx);
}

// The payments port serves only health checks and the push routes, on its own router.
void register_payments_api(http::Router& router, ServerContext& ctx) {
  modules::health::register_routes(router, ctx);
  modules::push::register_routes(router, ctx);
}

}  // namespace kvor::app
