/*
 * Gives each user one random referral code, stored the first time it is asked for, and turns a
 * code back into the user who owns it. It also records who referred a new user and serves two
 * authenticated routes: one returns the caller's code, the other lists the people the caller
 * referred. code_of runs inside a transaction, so the lookup, the collision check and the insert
 * happen as one step.
 */
#include "modules/profile/referrals.hpp"

#include "auth/sessions.hpp"
#include "crypto/crypto.hpp"

namespace kvor::modules::profile {

using http::Context;
using http::Json;
using http::Status;
using http::Verb;
namespace auth = kvor::auth;

namespace {

// Codes are read aloud and typed from links: no letters that look alike.
constexpr std::string_view kCodeAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";
// Twelve characters from this 31-symbol alphabet (23 letters without i, l and o, plus 2 to 9) give
// about 7.9e17 possible codes, so collisions are rare.
constexpr std::size_t kCodeLength = 12;
constexpr std::size_t kMaxListed = 500;

/// The caller's code, made on first use.
std::string code_of(db::Connection& db, std::int64_t user_id) {
  // The read and the insert share one transaction, so two requests cannot both find no row for the
  // user.
  return db.transaction([&] {
    if (auto row = db.query_one("SELECT code FROM referral_codes WHERE user_id = ?", {user_id}))
      return row->text("code");
    // Attempts 0 to 3 retry after a collision, and the fifth collision, at attempt 4, calls
    // http::fail, so at most five codes are drawn.
    for (int attempt = 0;; ++attempt) {
      auto code = crypto::random_code(kCodeLength, kCodeAlphabet);
      if (db.query_one("SELECT 1 FROM referral_codes WHERE code = ?", {code})) {
        if (attempt >= 4) http::fail(Status::internal_server_error, "Não foi possível criar o link de indicação.");
        continue;
      }
      db.exec("INSERT INTO referral_codes (user_id, code) VALUES (?, ?)", {user_id, code});
      return code;
    }
  });
}

}  // namespace

std::optional<std::int64_t> referrer_of(db::Connection& db, std::string_view code) {
  // Codes longer than 64 characters are turned away before the query; such a code can never match,
  // since real codes are 12 characters.
  if (code.empty() || code.size() > 64) return std::nullopt;
  // The join on users drops codes whose owner is soft-deleted, so a deleted account's link no
  // longer credits anyone.
  auto row = db.query_one(
      "SELECT r.user_id FROM referral_codes r JOIN users u ON u.id = r.user_id WHERE r.code = ? AND u.deleted_at IS "
      "NULL",
      {std::string{code}});
  if (!row) return std::nullopt;
  return row->integer("user_id");
}

void record_referral(db::Connection& db, std::int64_t referrer, std::int64_t referred) {
  // A user who signs up with their own code is not recorded.
  if (referrer == referred) return;
  // OR IGNORE drops a row that breaks a table constraint instead of failing, so a conflicting
  // second referral leaves the first one in place.
  db.exec("INSERT OR IGNORE INTO referrals (referred_user_id, referrer_id) VALUES (?, ?)", {referred, referrer});
}

void register_referral_routes(http::Router& router, app::ServerContext& ctx) {
  // The code of the caller's referral link; the client builds the address from it.
  router.add(Verb::get, "/api/invite-link", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    // This goes through db.with rather than db.read because the first call may insert the code.
    const auto code = ctx.db.with([&](db::Connection& db) { return code_of(db, user.id); });
    return http::json_response(c.request, Status::ok, Json{{"message", {{"link", code}}}});
  });

  // The people the caller referred, newest first; only their id and name.
  router.add(Verb::get, "/api/enjoy-invite", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto list = ctx.db.read([&](db::Connection& db) {
      Json out = Json::array();
      // The second sort key breaks ties between referrals with the same created_at, so the order
      // is stable. LIMIT caps the reply at kMaxListed rows, and referred users who were
      // soft-deleted are left out.
      for (const auto& row : db.query(
               "SELECT u.id, u.name FROM referrals r JOIN users u ON u.id = r.referred_user_id WHERE r.referrer_id = "
               "? AND u.deleted_at IS NULL ORDER BY r.created_at DESC, r.referred_user_id DESC LIMIT ?",
               {user.id, static_cast<std::int64_t>(kMaxListed)}))
        out.push_back({{"user", {{"id", row.integer("id")}, {"name", row.text("name")}}}});
      return out;
    });
    return http::json_response(c.request, Status::ok, Json{{"message", list}});
  });
}

}  // namespace kvor::modules::profile
