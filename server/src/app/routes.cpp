#include "app/routes.hpp"

#include "modules/health/health.hpp"

namespace kvor::app {

void register_main_api(http::Router& router, ServerContext& ctx) { modules::health::register_routes(router, ctx); }

void register_payments_api(http::Router& router, ServerContext& ctx) {
  modules::health::register_routes(router, ctx);
}

}  // namespace kvor::app
