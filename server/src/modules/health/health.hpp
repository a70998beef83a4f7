#pragma once
#include "app/context.hpp"

namespace kvor::modules::health {

/// GET /api/health: answers {"status":"ok"} once the database answers.
void register_routes(http::Router& router, app::ServerContext& ctx);

}  // namespace kvor::modules::health
