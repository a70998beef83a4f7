#pragma once
// POST /api/broadcasting/auth: signs a push subscription for a caller who may see the
// channel. Channel names carry numeric ids; each kind has its own access rule and any
// name not listed is refused.
#include <functional>
#include <optional>
#include <string>

#include "app/context.hpp"
#include "auth/sessions.hpp"

namespace kvor::modules::push {

void register_routes(http::Router& router, app::ServerContext& ctx);

/// Whether the user may subscribe to the channel (checked against the database).
bool may_subscribe(db::Connection& db, std::int64_t user_id, std::string_view channel);

/// After a change of who may see what (a member removed, a permission withdrawn, a board
/// made private or deleted): every open subscription on a channel that within accepts, of
/// user_id when given, is checked again with the rules above, and the ones no longer
/// allowed are ended at once. Call after the change is committed; returns how many ended.
std::size_t recheck(app::ServerContext& ctx, const std::function<bool(std::string_view channel)>& within,
                    std::optional<std::int64_t> user_id = std::nullopt);

/// The channels of one enterprise: its own, its members' and its environments'.
std::function<bool(std::string_view)> enterprise_channels(std::int64_t enterprise_id);
/// The one channel of an environment.
std::function<bool(std::string_view)> environment_channel(std::int64_t enterprise_id, std::int64_t environment_id);

}  // namespace kvor::modules::push
