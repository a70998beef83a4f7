#pragma once
// POST /api/broadcasting/auth: signs a push subscription for a caller who may see the
// channel. Channel names carry numeric ids; each kind has its own access rule and any
// name not listed is refused.
#include <optional>
#include <string>

#include "app/context.hpp"
#include "auth/sessions.hpp"

namespace kvor::modules::push {

void register_routes(http::Router& router, app::ServerContext& ctx);

/// Whether the user may subscribe to the channel (checked against the database).
bool may_subscribe(db::Connection& db, std::int64_t user_id, std::string_view channel);

}  // namespace kvor::modules::push
