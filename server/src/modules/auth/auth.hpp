#pragma once
// Accounts and sessions: sign-in, sign-up, e-mail verification, password reset, account
// recovery, invitations and sign-out; and the admin console's own sign-in.
#include "app/context.hpp"

namespace kvor::modules::auth {

/// Registers the user routes and the admin console's sign-in (they share the sign-in delays).
void register_routes(http::Router& router, app::ServerContext& ctx);

/// Password rule for sign-up, reset and change: 8 to 128 characters with a letter and a digit.
/// Returns the problem in words, or an empty text when acceptable.
std::string password_problem(std::string_view password);

}  // namespace kvor::modules::auth
