// Registering, replacing and deleting environments, their icon, and each user's chosen views.
#include "modules/enterprises/store.hpp"
#include "modules/workspace/common.hpp"
#include "modules/workspace/listing.hpp"
#include "modules/workspace/routes.hpp"

namespace kvor::modules::workspace {

namespace {

// SQLite strftime expression for the current UTC time. It is spliced into the SQL text rather than
// bound as a parameter, so the database evaluates it when the statement runs.
constexpr const char* kNow = "strftime('%Y-%m-%d %H:%M:%S', 'now')";

// Marks an environment deleted by stamping deleted_at and updated_at instead of removing the row.
// Queries that filter on deleted_at IS NULL, such as the last-environment count below, stop
// counting it.
void soft_delete(db::Connection& db, std::int64_t environment_id) {
  db.exec(std::string{"UPDATE environments SET deleted_at = "} + kNow + ", updated_at = " + kNow + " WHERE id = ?",
          {environment_id});
}

}  // namespace

// Each handler validates its input with Fields and calls fields.check() before change runs. Bad
// input is therefore reported as one validation error before any database work, and every write
// and outbox event happens inside the callback passed to change.
void register_registration_routes(http::Router& router, app::ServerContext& ctx) {
  router.add(Verb::post, "/api/environment", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    // The creator is always the token's user; a user_id in the body is not consulted.
    Fields fields(body);
    // Required, capped at 120 characters; the tests expect surrounding spaces to be trimmed, e.g.
    // "  Mine " is stored as "Mine".
    const auto name = fields.text("name", true, 120);
    const auto enterprise_id = fields.integer("enterprise_id");
    auto privacy = fields.text("permission", false, 16);
    // A missing or empty permission becomes public. Any other value than public or private is only
    // recorded here and is reported together with the other field errors at fields.check().
    if (privacy.empty()) privacy = "public";
    if (privacy != "public" && privacy != "private") fields.add("permission", "Use public ou private.");
    const auto photo = emoji(fields, "photo");
    const auto color = colour(fields, body, "color");
    std::optional<std::int64_t> folder_id;
    // folder_id is parsed only when it is present and is not null, an empty string or the string
    // "null"; otherwise the environment is saved with a null folder.
    if (body.contains("folder_id") && !body["folder_id"].is_null() && body["folder_id"] != "" &&
        body["folder_id"] != "null")
      folder_id = fields.integer("folder_id", false);
    // lead defaults to true when the body leaves it out.
    const auto lead = flag(fields, body, "lead").value_or(true);
    std::optional<std::int64_t> old_id;
    // A non-empty old_environment_id turns this create into a replacement of that environment.
    if (body.contains("old_environment_id") && !body["old_environment_id"].is_null() &&
        body["old_environment_id"] != "")
      old_id = fields.integer("old_environment_id", false);
    fields.check();
    return ok(c,
              change(ctx, c,
                     [&](db::Connection& db, Outbox& out) {
                       enterprises::require_member_by_id(db, user.id, *enterprise_id);
                       // A folder from another enterprise is rejected with the same "Pasta
                       // inválida" message as an unknown folder id.
                       if (folder_id && !db.query_one("SELECT 1 FROM folders WHERE id = ? AND enterprise_id = ?",
                                                      {*folder_id, *enterprise_id}))
                         http::fail_validation(Json{{"folder_id", {"Pasta inválida."}}});
                       // Replacement: the old environment must be one the caller manages in the
                       // same enterprise; it goes to the trash once the new one exists.
                       std::optional<Access> old;
                       if (old_id) {
                         // Replacing needs complete_access on the old environment, so a plain
                         // member is refused (403 in the tests).
                         old = require_environment(db, user.id, *old_id, Level::complete_access);
                         if (old->environment.enterprise_id != *enterprise_id)
                           http::fail_validation(Json{{"old_environment_id", {"Ambiente de outra empresa."}}});
                       }
                       // The new environment is created before the old one is soft-deleted, and
                       // the last-environment count used by DELETE is never consulted here. This
                       // is the only way to retire an enterprise's last live environment.
                       const auto id = create_environment(db, *enterprise_id, user.id, name, privacy, photo, color);
                       // Folder and lead are written in a second statement because
                       // create_environment does not take them.
                       db.exec("UPDATE environments SET folder_id = ?, lead = ? WHERE id = ?", {folder_id, lead, id});
                       // The created event is queued before the deleted event, so listeners see
                       // the successor before the old environment disappears.
                       out.environment_lifecycle(db, id, "environment.created");
                       if (old) {
                         soft_delete(db, old->environment.id);
                         out.environment_lifecycle(db, old->environment.id, "environment.deleted");
                       }
                       // Re-reads access for the new environment so the response reflects the
                       // caller's rights on it (the tests expect can_manage true).
                       const auto access = require_environment(db, user.id, id);
                       return Json{{"environment", environment_json(db, access, user.id)},
                                   {"replaced_environment_id", old ? Json(old->environment.id) : Json(nullptr)}};
                     }),
              Status::created);
  });

  router.add(Verb::put, "/api/environment/color/emoji", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto id = fields.integer("id");
    const auto color = colour(fields, body, "color");  // null clears
    const auto photo = emoji(fields, "photo");         // null clears
    fields.check();
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                const auto access = require_environment(db, user.id, *id, Level::complete_access);
                // Both color and photo are overwritten in the same statement, and updated_at is
                // refreshed.
                db.exec(
                    std::string{"UPDATE environments SET color = ?, photo = ?, updated_at = "} + kNow + " WHERE id = ?",
                    {color, photo, access.environment.id});
                out.environment_lifecycle(db, access.environment.id, "environment.updated");
                return Json{{"environment", environment_json(db, access, user.id)}};
              }));
  });

  router.add(Verb::delete_, "/api/environment/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = parse_ref(c.param("id"), "id");
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                const auto access = require_environment(db, user.id, ref, Level::complete_access);
                // The count includes the environment being deleted. With two live environments n
                // is 2 and the delete proceeds; deleting the survivor next gives n = 1, which is
                // refused.
                const auto live = db.query_one(
                    "SELECT COUNT(*) AS n FROM environments WHERE enterprise_id = ? AND deleted_at IS NULL",
                    {access.environment.enterprise_id});
                if (live->integer("n") <= 1)
                  throw http::HttpError{Status::forbidden,
                                        "Este é o último ambiente da empresa; crie outro para substituí-lo antes de "
                                        "excluí-lo.",
                                        Json::object(), "last_environment"};
                soft_delete(db, access.environment.id);
                out.environment_lifecycle(db, access.environment.id, "environment.deleted");
                return Json{{"success", true}, {"environment_id", access.environment.id}};
              }));
  });

  router.add(Verb::post, "/api/view-pipeline-user", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    // Always the caller's own view; a user_id in the body is not consulted.
    Fields fields(body);
    const auto view = fields.integer("all_view_id");
    // Only view ids 1 to 4 are accepted; for example, 5 or 0 becomes a field error.
    if (view && (*view < 1 || *view > 4)) fields.add("all_view_id", "Use 1, 2, 3 ou 4.");
    const auto environment_id = fields.integer("environment_id");
    fields.check();
    return ok(c,
              change(ctx, c,
                     [&](db::Connection& db, Outbox&) {
                       const auto access = require_environment(db, user.id, *environment_id);
                       // INSERT OR IGNORE makes posting the same view twice a no-op. The reply
                       // lists all of the caller's views for the environment in ascending order,
                       // e.g. [1, 3].
                       db.exec(
                           "INSERT OR IGNORE INTO view_pipeline_users (user_id, environment_id, all_view_id) VALUES "
                           "(?, ?, ?)",
                           {user.id, access.environment.id, *view});
                       Json views = Json::array();
                       for (const auto& row : db.query(
                                "SELECT all_view_id FROM view_pipeline_users WHERE user_id = ? AND environment_id = ? "
                                "ORDER BY all_view_id",
                                {user.id, access.environment.id}))
                         views.push_back(row.integer("all_view_id"));
                       return Json{
                           {"view_pipeline_user",
                            {{"user_id", user.id}, {"environment_id", access.environment.id}, {"all_view_id", *view}}},
                           {"views", views}};
                     }),
              Status::created);
  });
}

}  // namespace kvor::modules::workspace
