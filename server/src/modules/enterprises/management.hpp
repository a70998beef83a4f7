#pragma once
// The workspace list of a user (active, in creation, deleted and restorable, invitations) and
// the life of an enterprise beyond creation: deletion by its owner, the restore preview and
// the restore within the window.
#include <cstdint>

#include "app/context.hpp"

namespace kvor::modules::enterprises {

/// Days during which the owner of a deleted enterprise may bring it back.
inline constexpr std::int64_t kRestoreWindowDays = 30;

/// GET /users/all-enterprises: five numbered-page lists, each with its own search term.
void register_overview_routes(http::Router& router, app::ServerContext& ctx);

/// DELETE /enterprise/:id, GET /enterprise/restore-preview-info, POST /enterprise/:uuid/restore-confirmed.
void register_lifecycle_routes(http::Router& router, app::ServerContext& ctx);

/// The guided set-up of the enterprise the window works in: its status (any member), and the
/// steps (name and logo, invitations, the first board, the plan, completion), which only the
/// owner takes and only while the enterprise is still being set up.
void register_onboarding_routes(http::Router& router, app::ServerContext& ctx);

}  // namespace kvor::modules::enterprises
