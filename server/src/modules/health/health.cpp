/*
 * Registers a health route that runs a trivial database query before answering, so a reply shows
 * the database is reachable.
 */
#include "modules/health/health.hpp"

namespace kvor::modules::health {

void register_routes(http::Router& router, app::ServerContext& ctx) {
  router.add(http::Verb::get, "/api/health", [&db = ctx.db](http::Context& c) {
    db.with([](db::Connection& conn) { conn.query_one("SELECT 1"); });
    return http::json_response(c.request, http::Status::ok, {{"status", "ok"}});
  });
}

}  // namespace kvor::modules::health
