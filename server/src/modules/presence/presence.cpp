/*
 * Works out whether each user is online, away or offline from two tables. presence_connections has
 * one row per window, kept fresh by heartbeats, and user_activity has one row per platform. Each
 * route writes its table and then calls refresh_status. Inside one db.with call, refresh_status
 * uses update_locked to run compute, store the status on the users row when it changed or when
 * forced, and collect the user's live enterprises. publish then broadcasts the Change after the
 * database call has returned. sweep removes connections silent for longer than kLiveSeconds and
 * refreshes their users the same way.
 */
#include "modules/presence/presence.hpp"

#include "auth/accounts.hpp"
#include "auth/sessions.hpp"
#include "http/input.hpp"
#include "modules/enterprises/store.hpp"

namespace kvor::modules::presence {

using http::Context;
using http::Fields;
using http::Json;
using http::Status;
using http::Verb;

namespace {

// away_type is JSON null except for away, so it can be compared with the stored column and sent as
// it is.
struct Computed {
  std::string status;
  Json away_type;
};

/// online: a live connection is active and no recent activity report says inactive on every
/// platform; away: live connections exist but all are idle or every platform reported
/// inactivity; offline: no live connection.
Computed compute(db::Connection& db, std::int64_t user_id) {
  // The cut-off is kLiveSeconds (90) before now, so a connection last seen 100 seconds ago does
  // not count.
  const auto since = auth::utc_time(-kLiveSeconds);
  auto live = db.query_one(
      "SELECT COUNT(*) AS n, COALESCE(SUM(state = 'active'), 0) AS active FROM presence_connections WHERE user_id = ? "
      "AND last_seen >= ?",
      {user_id, since});
  // With no live connection the user is offline, whatever the activity reports say.
  if (live->integer("n") == 0) return {"offline", nullptr};
  // Activity reports older than 10 minutes are ignored.
  auto activity = db.query_one(
      "SELECT COUNT(*) AS n, COALESCE(SUM(active), 0) AS active FROM user_activity WHERE user_id = ? AND at >= ?",
      {user_id, auth::utc_time(-10 * 60)});
  // Having no reports at all does not count as inactive, and a single report with active true is
  // enough to prevent it. For example, desktop inactive and web active gives a sum of 1, so the
  // user is not reported inactive.
  const bool reported_inactive = activity->integer("n") > 0 && activity->integer("active") == 0;
  // Worked example: a single connection in state idle gives n=1 and active=0, so the result is
  // away with away_type idle. This is what the snapshot test expects for the admin.
  if (live->integer("active") == 0 || reported_inactive) return {"away", "idle"};
  return {"online", nullptr};
}

// Holds everything publish needs, collected while the database is held, so broadcasting needs no
// further queries.
struct Change {
  std::int64_t user_id;
  std::string name;
  std::string status;
  Json away_type;
  bool dnd;
  std::vector<std::int64_t> enterprises;
};

// Returns nullopt for an unknown user, or when the computed status and away_type equal the stored
// ones. With force set, it writes and returns a Change even when nothing differs.
std::optional<Change> update_locked(db::Connection& db, std::int64_t user_id, bool force) {
  auto user = db.query_one("SELECT name, status, away_type, dnd FROM users WHERE id = ?", {user_id});
  if (!user) return std::nullopt;
  auto now = compute(db, user_id);
  // Turns a NULL column into JSON null so it compares equal to compute's null away_type.
  const Json stored_away = user->is_null("away_type") ? Json(nullptr) : Json(user->text("away_type"));
  if (!force && now.status == user->text("status") && now.away_type == stored_away) return std::nullopt;
  // away_type is stored as NULL unless the user is away.
  db.exec("UPDATE users SET status = ?, away_type = ? WHERE id = ?",
          {now.status,
           now.away_type.is_null() ? std::optional<std::string>{}
                                   : std::optional<std::string>{now.away_type.get<std::string>()},
           user_id});
  // dnd comes from the row as it is now, so the dnd route's update, made just before, is what gets
  // published.
  Change change{user_id, user->text("name"), now.status, now.away_type, user->integer("dnd") != 0, {}};
  // Only enterprises that are not soft-deleted receive the enterprise event.
  for (const auto& row : db.query(
           "SELECT m.enterprise_id FROM memberships m JOIN enterprises e ON e.id = m.enterprise_id WHERE m.user_id = ? "
           "AND e.deleted_at IS NULL",
           {user_id}))
    change.enterprises.push_back(row.integer("enterprise_id"));
  return change;
}

// Publishes two events: status, away_type and dnd on the user's own channel, and id, name and
// status on every enterprise channel in a single broadcast.
void publish(app::ServerContext& ctx, const Change& change) {
  ctx.push.broadcast({"private-user." + std::to_string(change.user_id)}, "presence.updated",
                     Json{{"status", change.status}, {"away_type", change.away_type}, {"dnd", change.dnd}});
  std::vector<std::string> channels;
  for (auto id : change.enterprises) channels.push_back("private-enterprise." + std::to_string(id));
  // A user with no live enterprise gets only the user-channel event.
  if (!channels.empty())
    ctx.push.broadcast(channels, "toggle.user.status",
                       Json{{"user_id", change.user_id}, {"user_name", change.name}, {"status", change.status}});
}

// Accepts 1 to 100 characters from letters, digits, hyphen, underscore, dot and colon.
bool valid_connection_id(const std::string& id) {
  return !id.empty() && id.size() <= 100 &&
         id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.:") ==
             std::string::npos;
}

}  // namespace

void refresh_status(app::ServerContext& ctx, std::int64_t user_id, bool force_broadcast) {
  // The Change is computed inside db.with and published after it returns, so nothing is broadcast
  // while the database is held.
  auto change = ctx.db.with([&](db::Connection& db) { return update_locked(db, user_id, force_broadcast); });
  if (change) publish(ctx, *change);
}

void sweep(app::ServerContext& ctx) {
  auto changes = ctx.db.with([&](db::Connection& db) {
    std::vector<Change> out;
    // Finding stale users, deleting their rows and recomputing all happen in one transaction, so
    // the recompute already sees the rows gone. A user who still has another live connection keeps
    // that status and is not republished.
    db.transaction([&] {
      auto stale = db.query("SELECT DISTINCT user_id FROM presence_connections WHERE last_seen < ?",
                            {auth::utc_time(-kLiveSeconds)});
      db.exec("DELETE FROM presence_connections WHERE last_seen < ?", {auth::utc_time(-kLiveSeconds)});
      for (const auto& row : stale)
        if (auto change = update_locked(db, row.integer("user_id"), false)) out.push_back(*change);
    });
    return out;
  });
  // Broadcasts happen only once the transaction and the database call have finished.
  for (const auto& change : changes) publish(ctx, change);
}

void register_routes(http::Router& router, app::ServerContext& ctx) {
  router.add(Verb::post, "/api/user/activity", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto platform = fields.text("platform", true, 16);
    const auto active = fields.boolean("active");
    // platform must be "desktop" or "web", and active is required as a boolean.
    if (!fields.has("platform") && platform != "desktop" && platform != "web")
      fields.add("platform", "Plataforma inválida.");
    fields.check();
    ctx.db.with([&](db::Connection& db) {
      // There is one row per user and platform, and the newest report replaces the older one.
      db.exec(
          "INSERT INTO user_activity (user_id, platform, active, at) VALUES (?, ?, ?, ?) ON CONFLICT (user_id, "
          "platform) "
          "DO UPDATE SET active = excluded.active, at = excluded.at",
          {user.id, platform, *active, auth::utc_time()});
    });
    refresh_status(ctx, user.id);
    return http::json_response(c.request, Status::ok, Json{{"success", true}});
  });

  router.add(Verb::post, "/api/presence/heartbeat", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto connection = fields.text("connection_id", true, 100);
    const auto device = fields.text("device", false, 32);
    const auto state = fields.text("state", true, 16);
    // Connection ids outside the allowed characters or longer than 100 are refused. state must be
    // "active" or "idle".
    if (!fields.has("connection_id") && !valid_connection_id(connection))
      fields.add("connection_id", "Conexão inválida.");
    if (!fields.has("state") && state != "active" && state != "idle") fields.add("state", "Estado inválido.");
    fields.check();
    ctx.db.with([&](db::Connection& db) {
      // A connection id belongs to the user who first reported it; another user cannot touch it.
      auto owner = db.query_one("SELECT user_id FROM presence_connections WHERE connection_id = ?", {connection});
      // An id already held by another user is refused with 403 before anything is written.
      if (owner && owner->integer("user_id") != user.id) http::fail(Status::forbidden, "Conexão de outro usuário.");
      // The conflict branch never updates user_id, so a row keeps the owner who first reported it.
      // A missing device is stored as "desktop".
      db.exec(
          "INSERT INTO presence_connections (connection_id, user_id, device, state, last_seen) VALUES (?, ?, ?, ?, ?) "
          "ON CONFLICT (connection_id) DO UPDATE SET device = excluded.device, state = excluded.state, "
          "last_seen = excluded.last_seen",
          {connection, user.id, device.empty() ? "desktop" : device, state, auth::utc_time()});
    });
    refresh_status(ctx, user.id);
    return http::json_response(c.request, Status::ok, Json{{"success", true}});
  });

  router.add(Verb::post, "/api/presence/disconnect", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto connection = fields.text("connection_id", true, 100);
    fields.check();
    ctx.db.with([&](db::Connection& db) {
      auto owner = db.query_one("SELECT user_id FROM presence_connections WHERE connection_id = ?", {connection});
      if (owner && owner->integer("user_id") != user.id) http::fail(Status::forbidden, "Conexão de outro usuário.");
      // Matching on user_id as well means an unknown id deletes nothing; the route still refreshes
      // and answers 200.
      db.exec("DELETE FROM presence_connections WHERE connection_id = ? AND user_id = ?", {connection, user.id});
    });
    refresh_status(ctx, user.id);
    return http::json_response(c.request, Status::ok, Json{{"success", true}});
  });

  router.add(Verb::post, "/api/presence/dnd", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto dnd = fields.boolean("dnd");
    fields.check();
    ctx.db.with([&](db::Connection& db) { db.exec("UPDATE users SET dnd = ? WHERE id = ?", {*dnd, user.id}); });
    // dnd does not feed into compute, so the status may be unchanged. Forcing makes the new dnd
    // value reach the user's channel anyway.
    refresh_status(ctx, user.id, true);
    return http::json_response(c.request, Status::ok, Json{{"success", true}, {"dnd", *dnd}});
  });

  router.add(Verb::get, "/api/presence/enterprise/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const std::string id{c.param("id")};
    // At most 18 digits keeps std::stoll within int64 range: 999,999,999,999,999,999 is below
    // 9,223,372,036,854,775,807.
    if (id.empty() || id.size() > 18 || id.find_first_not_of("0123456789") != std::string::npos)
      http::fail(Status::unprocessable_entity, "Identificador inválido.");
    return ctx.db.with([&](db::Connection& db) {
      enterprises::require_member_by_id(db, user.id, static_cast<std::int64_t>(std::stoll(id)));
      Json users = Json::array();
      // Lists the members that are not deleted, ordered by id, with their stored status rather
      // than a freshly computed one.
      for (const auto& row :
           db.query("SELECT u.id, u.status, u.away_type FROM memberships m JOIN users u ON u.id = m.user_id WHERE "
                    "m.enterprise_id = ? AND u.deleted_at IS NULL ORDER BY u.id",
                    {static_cast<std::int64_t>(std::stoll(id))}))
        users.push_back(Json{{"user_id", row.integer("id")},
                             {"status", row.text("status")},
                             {"away_type", row.is_null("away_type") ? Json(nullptr) : Json(row.text("away_type"))}});
      return http::json_response(c.request, Status::ok, Json{{"users", users}});
    });
  });
}

}  // namespace kvor::modules::presence
