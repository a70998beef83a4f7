/*
 * Issues and checks bearer-token sessions. issue_session hands out a random hex token once and
 * stores only its SHA-256 hash, so every check hashes the presented token and joins it to a user
 * that is not deleted. require_user and require_staff share lookup, which also slides the end of
 * 'user' sessions forward; they answer 401 or 403 through http::fail when the token is absent,
 * unknown or expired, or the user is not staff.
 */
#include "auth/sessions.hpp"

#include "auth/accounts.hpp"
#include "auth/live_token.hpp"
#include "crypto/crypto.hpp"

namespace kvor::auth {

std::optional<std::string> bearer_token(const http::Request& req) {
  std::string_view value = req[http::bhttp::field::authorization];
  // Fewer than 8 characters cannot hold "Bearer " plus a token; the scheme and its trailing space
  // are matched case-insensitively.
  if (value.size() < 8) return std::nullopt;
  std::string scheme{value.substr(0, 7)};
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "bearer ") return std::nullopt;
  std::string_view token = value.substr(7);
  while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
  while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
  // Only the shape issue_session produces passes: 64 lowercase hex characters. Anything else is
  // refused before the database is touched.
  if (token.size() != 64 || token.find_first_not_of("0123456789abcdef") != std::string_view::npos) return std::nullopt;
  return std::string{token};
}

std::string issue_session(db::Connection& db, std::int64_t user_id, std::string_view kind, std::string_view platform,
                          std::string_view app_version, std::optional<std::string> expires_at) {
  const std::string token = crypto::random_hex(32);
  // An empty platform or version becomes NULL, and a longer one is cut to 64 characters.
  auto optional = [](std::string_view v) {
    return v.empty() ? std::optional<std::string>{} : std::optional<std::string>{std::string{v.substr(0, 64)}};
  };
  db.exec(
      "INSERT INTO sessions (user_id, token_hash, kind, platform, app_version, expires_at) VALUES (?, ?, ?, ?, ?, ?)",
      {user_id, crypto::sha256_hex(token), kind, optional(platform), optional(app_version), expires_at});
  return token;
}

bool user_token_is_live(db::Connection& db, std::string_view token) {
  auto row = db.query_one(
      "SELECT s.expires_at FROM sessions s JOIN users u ON u.id = s.user_id "
      "WHERE s.token_hash = ? AND s.kind = 'user' AND u.deleted_at IS NULL",
      {crypto::sha256_hex(token)});
  if (!row) return false;
  const auto expires = row->optional_text("expires_at");
  // A NULL expiry means the session never ends.
  return !expires || *expires > utc_time();
}

namespace {
std::optional<CurrentUser> lookup(app::ServerContext& ctx, const http::Context& c, std::string_view kind,
                                  bool& staff_refused) {
  auto token = bearer_token(c.request);
  if (!token) return std::nullopt;
  auto hash = crypto::sha256_hex(*token);
  auto row = ctx.db.with([&](db::Connection& db) {
    return db.query_one(
        "SELECT s.id AS session_id, s.expires_at, u.id, u.uuid, u.name, u.email, u.is_staff, u.email_verified_at "
        "FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.token_hash = ? AND s.kind = ? AND "
        "u.deleted_at IS NULL",
        {hash, kind});
  });
  if (!row) return std::nullopt;
  const auto expires = row->optional_text("expires_at");
  if (expires && *expires <= utc_time()) return std::nullopt;
  if (kind == "user") {
    // Sliding lifetime: each use pushes the end to a full lifetime from now, written at
    // most once an hour per session.
    const auto lifetime = ctx.options.session_lifetime.count();
    // With a lifetime of 30 days, the end is rewritten only once it falls more than an hour short
    // of 30 days from now, so further requests in the same hour skip the UPDATE. A session with no
    // end gets one here.
    if (!expires || *expires < utc_time(lifetime - 3600)) {
      ctx.db.with([&](db::Connection& db) {
        db.exec("UPDATE sessions SET expires_at = ? WHERE id = ?", {utc_time(lifetime), row->integer("session_id")});
      });
    }
  }
  CurrentUser user{row->integer("id"),
                   row->text("uuid"),
                   row->text("name"),
                   row->text("email"),
                   row->integer("is_staff") != 0,
                   !row->is_null("email_verified_at"),
                   row->integer("session_id")};
  // An admin session whose user is not staff is still returned, so require_staff answers 403
  // instead of 401.
  staff_refused = kind == "admin" && !user.staff;
  return user;
}
}  // namespace

CurrentUser require_user(app::ServerContext& ctx, const http::Context& c) {
  bool ignored = false;
  auto user = lookup(ctx, c, "user", ignored);
  if (!user) http::fail(http::Status::unauthorized, "Não autenticado.");
  return *user;
}

CurrentUser require_staff(app::ServerContext& ctx, const http::Context& c) {
  bool refused = false;
  auto user = lookup(ctx, c, "admin", refused);
  if (!user) http::fail(http::Status::unauthorized, "Não autenticado.");
  if (refused) http::fail(http::Status::forbidden, "Acesso restrito à equipe.");
  return *user;
}

void revoke_session(db::Connection& db, std::int64_t session_id) {
  db.exec("DELETE FROM sessions WHERE id = ?", {session_id});
}

}  // namespace kvor::auth
