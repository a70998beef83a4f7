#pragma once
// Bearer-token sessions. Tokens are 32 random bytes shown once to the client; only their
// SHA-256 is stored. Handlers call require_user() once and get the caller from the token,
// never from the body, query or headers.
#include <cstdint>
#include <optional>
#include <string>

#include "app/context.hpp"
#include "db/database.hpp"
#include "http/router.hpp"

namespace kvor::auth {

struct CurrentUser {
  std::int64_t id = 0;
  std::string uuid;
  std::string name;
  std::string email;
  bool staff = false;
  bool email_verified = false;
  std::int64_t session_id = 0;
};

/// The token of an "Authorization: Bearer <token>" header.
std::optional<std::string> bearer_token(const http::Request& req);

/// Creates a session and returns its token. kind is "user" or "admin".
std::string issue_session(db::Connection& db, std::int64_t user_id, std::string_view kind,
                          std::string_view platform = {}, std::string_view app_version = {},
                          std::optional<std::string> expires_at = std::nullopt);

/// The signed-in user of a request, or 401.
CurrentUser require_user(app::ServerContext& ctx, const http::Context& c);
/// The staff member behind an admin-console token: 401 without a valid one, 403 for non-staff.
CurrentUser require_staff(app::ServerContext& ctx, const http::Context& c);

void revoke_session(db::Connection& db, std::int64_t session_id);

}  // namespace kvor::auth
