#pragma once
// Presence: heartbeats per window connection, activity per platform, do-not-disturb, the
// enterprise snapshot, and a sweeper that expires silent connections. Status changes are
// broadcast as presence.updated (user channel) and toggle.user.status (enterprise channels).
#include <string>

#include "app/context.hpp"

namespace kvor::modules::presence {

void register_routes(http::Router& router, app::ServerContext& ctx);

/// Seconds without a heartbeat after which a connection no longer counts.
inline constexpr int kLiveSeconds = 90;

/// Recomputes a user's status and, when it changed, stores and broadcasts it (after the
/// database lock is released).
void refresh_status(app::ServerContext& ctx, std::int64_t user_id, bool force_broadcast = false);

/// Drops connections silent for longer than kLiveSeconds and refreshes their users.
void sweep(app::ServerContext& ctx);

}  // namespace kvor::modules::presence
