#pragma once
// Environments, pipelines (columns), cards with their placements, inputs, labels and
// assignees, and the board. Every request is checked against the caller's membership and
// access level; the acting user is always the token's.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "app/context.hpp"

namespace kvor::modules::workspace {

void register_routes(http::Router& router, app::ServerContext& ctx);

// The parts, registered by register_routes in an order that keeps literal paths ahead of
// the parameterised ones they would otherwise match.
void register_environment_routes(http::Router& router, app::ServerContext& ctx);
void register_pipeline_routes(http::Router& router, app::ServerContext& ctx);
void register_card_routes(http::Router& router, app::ServerContext& ctx);
void register_card_detail_routes(http::Router& router, app::ServerContext& ctx);
void register_field_routes(http::Router& router, app::ServerContext& ctx);
void register_registration_routes(http::Router& router, app::ServerContext& ctx);
void register_environment_edit_routes(http::Router& router, app::ServerContext& ctx);
void register_search_routes(http::Router& router, app::ServerContext& ctx);
void register_move_routes(http::Router& router, app::ServerContext& ctx);
void register_placement_routes(http::Router& router, app::ServerContext& ctx);
void register_permission_routes(http::Router& router, app::ServerContext& ctx);
void register_comment_routes(http::Router& router, app::ServerContext& ctx);

/// The body limit of a comment write that may carry files (its multipart body goes to disk
/// as it arrives); nullopt for any other route.
std::optional<std::uint64_t> comment_upload_limit(http::Verb verb, std::string_view target);

/// Runs before each background clear of an environment (tests hold or fail a clear with it).
void set_clear_hook(std::function<void(std::int64_t environment_id)> hook);

}  // namespace kvor::modules::workspace
