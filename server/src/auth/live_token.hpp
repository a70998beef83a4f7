#pragma once
// A read-only look at a bearer token, for checks that run before a request reaches its
// handler (which still signs the user in with require_user).
#include <string_view>

#include "db/database.hpp"

namespace kvor::auth {

/// Whether token belongs to a signed-in user's session that has not ended.
bool user_token_is_live(db::Connection& db, std::string_view token);

}  // namespace kvor::auth
