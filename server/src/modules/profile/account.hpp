#pragma once
// Deleting one's own account: the check of the enterprises that stand in the way, the
// transfer of their ownership, and the deletion itself (sessions ended at once, the account
// kept recoverable for the recovery window of the sign-in).
#include "app/context.hpp"

namespace kvor::modules::profile {

void register_account_routes(http::Router& router, app::ServerContext& ctx);

}  // namespace kvor::modules::profile
