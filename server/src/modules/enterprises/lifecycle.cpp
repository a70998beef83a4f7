/*
 * Handles soft deletion and restoration of enterprises. DELETE resolves the path segment through
 * member_by_path, lets only the owner through, and stamps deleted_at. Both restore routes go
 * through owned_deleted, which applies the ownership and restore-window rules; restore_cutoff
 * supplies the window's edge. The preview is read-only: it lists live environments with their
 * pipelines and live-card counts. The confirmation clears deleted_at and points the caller's
 * current and last enterprise at it, all in one transaction.
 */
#include <string>

#include "auth/accounts.hpp"
#include "auth/sessions.hpp"
#include "crypto/crypto.hpp"
#include "http/input.hpp"
#include "modules/enterprises/management.hpp"
#include "modules/enterprises/store.hpp"

namespace kvor::modules::enterprises {

using namespace kvor::enterprises;
using http::Context;
using http::Fields;
using http::Json;
using http::Status;
using http::Verb;

namespace {

// Caps only the environments in a preview. The pipelines inside each environment are all listed.
constexpr std::int64_t kMaxPreviewEnvironments = 200;

// Returns the moment kRestoreWindowDays before now, at 86400 seconds a day; with 30 days that is
// 2,592,000 seconds back. A deletion stamped at or before it is out of the window.
std::string restore_cutoff() {
  return auth::utc_time(-kRestoreWindowDays * 86400);
}

/// A deleted enterprise its caller owns and may still bring back: 422 for a malformed uuid,
/// 404 when unknown, live or not the caller's, 403 for a member who is not the owner, 410
/// once the window has passed.
db::Row owned_deleted(db::Connection& db, std::int64_t user_id, std::string_view uuid) {
  // Checked before any query, so a malformed value gets 422 rather than 404. This covers "x'--",
  // and also a missing query parameter, because the route defaults it to an empty string.
  if (!crypto::is_uuid(uuid))
    throw http::HttpError{Status::unprocessable_entity, "Identificador de empresa inválido.",
                          Json{{"uuid", {"Identificador inválido."}}}, "invalid_uuid"};
  // The join on the caller's membership drops enterprises they do not belong to, so a stranger
  // gets the same 404 as an unknown uuid. Filtering on deleted_at IS NOT NULL makes a live
  // enterprise a 404 too.
  auto row = db.query_one(std::string{"SELECT "} + kEnterpriseColumns +
                              ", m.role FROM enterprises e JOIN memberships m ON m.enterprise_id = e.id AND "
                              "m.user_id = ? WHERE e.uuid = ? AND e.deleted_at IS NOT NULL",
                          {user_id, std::string{uuid}});
  if (!row) http::fail(Status::not_found, "Empresa não encontrada.");
  // The order of checks sets the status: unknown or not a member is 404, a member who is not the
  // owner is 403, and only the owner reaches the window check and its 410.
  if (row->text("role") != "owner") http::fail(Status::forbidden, "Só o dono pode restaurar a empresa.");
  // Timestamps are compared as text, which orders correctly while both sides share one fixed-width
  // layout. A deletion exactly at the cutoff counts as expired.
  if (row->text("deleted_at") <= restore_cutoff())
    http::fail(Status::gone, "O prazo para restaurar esta empresa terminou.", Json{{"code", "restore_window_passed"}});
  return std::move(*row);
}

/// The enterprise named by a path segment: its numeric id or its uuid.
Membership member_by_path(db::Connection& db, std::int64_t user_id, const std::string& id) {
  // A uuid is tried first. Anything else must be a plain decimal id.
  if (crypto::is_uuid(id)) return require_member(db, user_id, id);
  // At most 18 digits stays below the int64 maximum (19 digits), so std::stoll below cannot go out
  // of range. Empty strings and input like "12x" get 422 here.
  if (id.empty() || id.size() > 18 || id.find_first_not_of("0123456789") != std::string::npos)
    throw http::HttpError{Status::unprocessable_entity, "Identificador de empresa inválido.",
                          Json{{"id", {"Identificador inválido."}}}, "invalid_id"};
  return require_member_by_id(db, user_id, std::stoll(id));
}

// Runs one pipeline query per environment, up to 200 environments. Environments are ordered by
// name ignoring ASCII case, then by id. Pipelines are ordered by sort, then id. Each pipeline's
// count covers only card_pivots whose card is not deleted.
Json preview(db::Connection& db, const db::Row& enterprise) {
  const auto id = enterprise.integer("id");
  Json environments = Json::array();
  for (const auto& env : db.query(
           "SELECT id, uuid, name, photo, color FROM environments WHERE enterprise_id = ? AND deleted_at IS NULL "
           "ORDER BY name COLLATE NOCASE, id LIMIT ?",
           {id, kMaxPreviewEnvironments})) {
    Json pipelines = Json::array();
    for (const auto& p : db.query(
             "SELECT p.id, p.name, p.color, (SELECT COUNT(*) FROM card_pivots cp JOIN cards c ON c.id = cp.card_id "
             "WHERE cp.pipeline_id = p.id AND c.deleted_at IS NULL) AS cards FROM pipelines p WHERE "
             "p.environment_id = ? ORDER BY p.sort, p.id",
             {env.integer("id")}))
      pipelines.push_back(
          {{"id", p.integer("id")}, {"name", p.text("name")}, {"color", p.text("color")}, {"cards", p.integer("cards")}});
    environments.push_back({{"uuid", env.text("uuid")},
                            {"name", env.text("name")},
                            {"photo", env.text("photo")},
                            {"color", env.text("color")},
                            {"pipelines", std::move(pipelines)}});
  }
  // Only these seven fields of the enterprise summary are copied into the preview.
  Json summary = enterprise_json(enterprise);
  return Json{{"enterprise",
               {{"uuid", summary["uuid"]},
                {"name", summary["name"]},
                {"photo", summary["photo"]},
                {"profile_photo_path", summary["profile_photo_path"]},
                {"color", summary["color"]},
                {"created_at", summary["created_at"]},
                {"deleted_at", summary["deleted_at"]}}},
              {"environment_list", std::move(environments)}};
}

}  // namespace

void register_lifecycle_routes(http::Router& router, app::ServerContext& ctx) {
  // Deletion keeps everything for the restore window; only the owner may delete.
  router.add(Verb::delete_, "/api/enterprise/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const std::string id{c.param("id")};
    return ctx.db.with([&](db::Connection& db) {
      return db.transaction([&] {
        // Runs inside the transaction, so the role check and the update see the same state.
        auto membership = member_by_path(db, user.id, id);
        if (membership.role != "owner") http::fail(Status::forbidden, "Só o dono pode excluir a empresa.");
        const auto now = auth::utc_time();
        // The deleted_at IS NULL guard keeps an earlier deletion stamp from being overwritten.
        db.exec("UPDATE enterprises SET deleted_at = ?, updated_at = ? WHERE id = ? AND deleted_at IS NULL",
                {now, now, membership.enterprise_id()});
        // restore_until is computed from the current time, the same moment that was just stored as
        // deleted_at.
        return http::json_response(c.request, Status::ok,
                                   Json{{"success", true},
                                        {"message", "Empresa excluída."},
                                        {"restore_until", auth::utc_time(kRestoreWindowDays * 86400)}});
      });
    });
  });

  router.add(Verb::get, "/api/enterprise/restore-preview-info", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto uuid = http::query_param(c.query, "uuid").value_or("");
    return ctx.db.with([&](db::Connection& db) {
      // A read-only preview, so no transaction is opened.
      auto enterprise = owned_deleted(db, user.id, uuid);
      return http::json_response(c.request, Status::ok, Json{{"data", preview(db, enterprise)}});
    });
  });

  router.add(Verb::post, "/api/enterprise/:uuid/restore-confirmed", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    // The body must be valid JSON. The only field checked is an optional token of at most 256
    // characters, and it is then ignored.
    const Json body = http::json_body(c);
    Fields fields(body);
    // The owner's session is the proof; a token from the e-mailed link is accepted but not needed.
    fields.text("token", false, 256);
    fields.check();
    return ctx.db.with([&](db::Connection& db) {
      return db.transaction([&] {
        // Checked inside the write transaction, so two concurrent confirmations cannot both pass.
        // The second one finds the row live and gets 404.
        auto enterprise = owned_deleted(db, user.id, c.param("uuid"));
        const auto id = enterprise.integer("id");
        db.exec("UPDATE enterprises SET deleted_at = NULL, updated_at = ? WHERE id = ?", {auth::utc_time(), id});
        // The restored enterprise becomes the caller's current and last one.
        db.exec("UPDATE users SET current_enterprise_id = ?, last_enterprise_id = ? WHERE id = ?", {id, id, user.id});
        // Read back after the update, so the response shows deleted_at as null.
        auto row =
            db.query_one(std::string{"SELECT "} + kEnterpriseColumns + " FROM enterprises e WHERE e.id = ?", {id});
        return http::json_response(c.request, Status::ok, Json{{"success", true}, {"enterprise", enterprise_json(*row)}});
      });
    });
  });
}

}  // namespace kvor::modules::enterprises
