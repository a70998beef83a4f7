#pragma once
// Accounts and sessions: sign-in, sign-up, e-mail verification, password reset, account
// recovery, invitations and sign-out; and the admin console's own sign-in.
#include "app/context.hpp"
#include "auth/sessions.hpp"

namespace kvor::modules::auth {

/// Registers the user routes and the admin console's sign-in (they share the sign-in delays).
void register_routes(http::Router& router, app::ServerContext& ctx);

/// Password rule for sign-up, reset and change: 8 to 128 characters with a letter and a digit.
/// Returns the problem in words, or an empty text when acceptable.
std::string password_problem(std::string_view password);

/// Checks the signed-in user's current password before a change that a stolen token alone
/// must not make. Slow (a password hash): call it on a worker, from a deferred reply. It is
/// throttled with this server's sign-in delays; 422 on the field "password" when missing or
/// wrong, 429 while a delay runs. `what` names what changes ("o e-mail").
void require_current_password(app::ServerContext& ctx, const http::Context& c, const kvor::auth::CurrentUser& user,
                              const std::string& password, std::string_view what);

}  // namespace kvor::modules::auth
