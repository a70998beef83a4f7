// Editing an environment's name, icon and folder.
#include "modules/workspace/common.hpp"
#include "modules/workspace/routes.hpp"

namespace kvor::modules::workspace {

namespace {

// Names are trimmed and may hold at most 120 characters; 121 is refused.
constexpr std::size_t kNameLength = 120;

/// Whether the body names a folder: null, "" and "null" mean no folder.
bool names_folder(const Json& body) {
  // A folder_id that is absent, null, "" or "null" names no folder, so no integer is parsed for
  // it.
  auto it = body.find("folder_id");
  return it != body.end() && !it->is_null() && *it != "" && *it != "null";
}

}  // namespace

void register_environment_edit_routes(http::Router& router, app::ServerContext& ctx) {
  // Only the fields present change: name, photo (emoji), color, folder_id and lead. A
  // folder must belong to the environment's enterprise; the caller must manage it.
  router.add(Verb::put, "/api/environment/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto environment_id = parse_id(c.param("id"), "id");
    const Json body = http::json_body(c);
    Fields fields(body);
    std::optional<std::string> name, photo, color;
    if (body.contains("name")) name = fields.text("name", true, kNameLength);
    if (body.contains("photo")) photo = emoji(fields, "photo");
    if (body.contains("color")) color = colour(fields, body, "color");
    // folder_given separates a key that was sent from one that was omitted: "folder_id": null
    // leaves folder_id empty and clears the folder, while an omitted key leaves the folder as it
    // is.
    const bool folder_given = body.contains("folder_id");
    std::optional<std::int64_t> folder_id;
    if (names_folder(body)) folder_id = fields.integer("folder_id", false);
    const auto lead = flag(fields, body, "lead");
    fields.check();

    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                // The complete_access level is required, so a member with edit level gets 403.
                const auto access = require_environment(db, user.id, environment_id, Level::complete_access);
                Fields scope(body);
                // A separate Fields is used for the enterprise check, so it reports on its own,
                // after the access check.
                same_enterprise(scope, body, access);
                scope.check();
                // A folder must exist in this environment's enterprise; an unknown id and another
                // enterprise's folder both get the same 422.
                if (folder_id && !db.query_one("SELECT 1 FROM folders WHERE id = ? AND enterprise_id = ?",
                                               {*folder_id, access.environment.enterprise_id}))
                  http::fail_validation(Json{{"folder_id", {"Pasta inválida."}}});

                const auto id = access.environment.id;
                if (name) db.exec("UPDATE environments SET name = ? WHERE id = ?", {*name, id});
                if (photo) db.exec("UPDATE environments SET photo = ? WHERE id = ?", {*photo, id});
                if (color) db.exec("UPDATE environments SET color = ? WHERE id = ?", {*color, id});
                // Binding an empty folder_id stores NULL.
                if (folder_given) db.exec("UPDATE environments SET folder_id = ? WHERE id = ?", {folder_id, id});
                if (lead) db.exec("UPDATE environments SET lead = ? WHERE id = ?", {*lead, id});
                // updated_at changes on every successful PUT, even when no field was sent.
                db.exec("UPDATE environments SET updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?", {id});
                // The event is queued in the outbox, and change() sends it after the commit.
                out.environment_lifecycle(db, id, "environment.updated");
                // The environment is read again inside the transaction, so the answer shows the
                // stored values (for example the trimmed name).
                const auto fresh = require_environment(db, user.id, id);
                return Json{{"environment", environment_json(db, fresh, user.id)}};
              }));
  });
}

}  // namespace kvor::modules::workspace
