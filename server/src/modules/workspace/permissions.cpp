// Who is on an environment: the member list with levels, adding, changing and removing a
// member, the environment's visibility, and one card read with its relations. Every change
// of someone's access is announced to them and to the environment's open windows.
#include <algorithm>
#include <set>

#include "modules/push/broadcasting.hpp"
#include "modules/workspace/common.hpp"
#include "modules/workspace/routes.hpp"

namespace kvor::modules::workspace {

namespace {

/// The levels a member list may hold; "owner" only a caller who is an owner may hand out.
std::optional<Level> member_level(Fields& fields, const Access& access) {
  const auto text = fields.text("permission", true, 32);
  if (!fields.ok()) return std::nullopt;
  const auto level = parse_level(text);
  if (!level || *level == Level::none) {
    fields.add("permission", "Use view, comment, edit, complete_access ou owner.");
    return std::nullopt;
  }
  if (*level == Level::owner && !access.at_least(Level::owner)) http::fail(Status::forbidden, "Acesso negado.");
  return level;
}

/// A user of the environment's enterprise, else 422 (the id names nobody the caller may list).
void require_enterprise_member(db::Connection& db, const Access& access, std::int64_t user_id) {
  if (!db.query_one("SELECT 1 FROM memberships WHERE enterprise_id = ? AND user_id = ?",
                    {access.environment.enterprise_id, user_id}))
    http::fail_validation(Json{{"user_id", {"Usuário não pertence à empresa."}}});
}

/// The people who may open the environment.
std::set<std::int64_t> audience_set(db::Connection& db, std::int64_t environment_id) {
  const auto list = environment_audience(db, environment_id);
  return {list.begin(), list.end()};
}

Json member_json(db::Connection& db, const db::Row& user, std::int64_t environment_id, bool listed) {
  const auto id = user.integer("id");
  const auto level = level_in(db, id, environment_id);
  return Json{{"id", id},
              {"user_id", id},
              {"environment_id", environment_id},
              {"role_environment", level == Level::none ? Json(nullptr) : Json(std::string{level_name(level)})},
              {"listed", listed},
              {"user",
               {{"id", id},
                {"uuid", user.text("uuid")},
                {"name", user.text("name")},
                {"email", user.text("email")},
                {"profile_photo_path", user.optional_text("profile_photo_path").value_or("")},
                {"color", user.optional_text("color").value_or("")},
                {"letter", user.optional_text("letter").value_or("")}}}};
}

}  // namespace

void register_permission_routes(http::Router& router, app::ServerContext& ctx) {
  // Everyone who may open the environment, with the level each holds. Anyone who may view
  // the environment may see who else is on it.
  router.add(Verb::get, "/api/permission-environment/see-permissions/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = parse_ref(c.param("id"), "id");
    return ok(c, read(ctx, [&](db::Connection& db) {
                const auto access = require_environment(db, user.id, ref);
                std::set<std::int64_t> listed;
                for (const auto& row : db.query("SELECT user_id FROM environment_permissions WHERE environment_id = ?",
                                                {access.environment.id}))
                  listed.insert(row.integer("user_id"));
                Json permissions = Json::array();
                for (const auto& row : db.query(
                         "SELECT u.id, u.uuid, u.name, u.email, u.profile_photo_path, u.color, u.letter FROM users u "
                         "JOIN memberships m ON m.user_id = u.id AND m.enterprise_id = ? ORDER BY u.name, u.id",
                         {access.environment.enterprise_id})) {
                  const auto id = row.integer("id");
                  if (level_in(db, id, access.environment.id) == Level::none) continue;
                  permissions.push_back(member_json(db, row, access.environment.id, listed.contains(id)));
                }
                return Json{{"permissions", std::move(permissions)}};
              }));
  });

  // Adds a member of the enterprise to the environment or changes their level.
  router.add(Verb::post, "/api/permission-environment", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto environment_id = fields.integer("environment_id");
    const auto member_id = fields.integer("user_id");
    fields.check();
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                const auto access = require_environment(db, user.id, *environment_id, Level::complete_access);
                Fields checked(body);
                const auto level = member_level(checked, access);
                checked.check();
                require_enterprise_member(db, access, *member_id);
                db.exec(
                    "INSERT INTO environment_permissions (environment_id, user_id, role_environment) VALUES (?, ?, ?) "
                    "ON CONFLICT (environment_id, user_id) DO UPDATE SET role_environment = excluded.role_environment",
                    {access.environment.id, *member_id, std::string{level_name(*level)}});
                out.permission_changed(db, access.environment, *member_id);
                return Json{{"success", true},
                            {"permission",
                             {{"environment_id", access.environment.id},
                              {"user_id", *member_id},
                              {"role_environment", level_name(*level)}}}};
              }));
  });

  // Takes a member off the environment (a public environment still lets them view it).
  router.add(Verb::post, "/api/permission-environment/delete", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto environment_id = fields.integer("environment_id");
    const auto member_id = fields.integer("user_id");
    fields.check();
    std::int64_t enterprise_id = 0;
    auto answer = change(ctx, c, [&](db::Connection& db, Outbox& out) {
      const auto access = require_environment(db, user.id, *environment_id, Level::complete_access);
      enterprise_id = access.environment.enterprise_id;
      auto listed =
          db.query_one("SELECT role_environment FROM environment_permissions WHERE environment_id = ? AND user_id = ?",
                       {access.environment.id, *member_id});
      if (!listed) http::fail(Status::not_found, "Membro não encontrado neste ambiente.");
      if (parse_level(listed->text("role_environment")) == Level::owner && !access.at_least(Level::owner))
        http::fail(Status::forbidden, "Acesso negado.");
      db.exec("DELETE FROM environment_permissions WHERE environment_id = ? AND user_id = ?",
              {access.environment.id, *member_id});
      out.permission_changed(db, access.environment, *member_id);
      return Json{{"success", true}};
    });
    // A public environment still lets them view it: the check keeps what is still allowed.
    modules::push::recheck(ctx, modules::push::environment_channel(enterprise_id, *environment_id), *member_id);
    return ok(c, std::move(answer));
  });

  // Public or private (and whether only members take part); whoever gains or loses the
  // environment through it hears so.
  router.add(Verb::post, "/api/environment/update-permission", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto environment_id = fields.integer("environment_id");
    const auto privacy = fields.text("permission", true, 16);
    if (!privacy.empty() && privacy != "public" && privacy != "private")
      fields.add("permission", "Use public ou private.");
    const auto only_member = flag(fields, body, "only_member");
    fields.check();
    std::int64_t enterprise_id = 0;
    auto answer = change(ctx, c, [&](db::Connection& db, Outbox& out) {
      const auto access = require_environment(db, user.id, *environment_id, Level::complete_access);
      enterprise_id = access.environment.enterprise_id;
      const auto before = audience_set(db, access.environment.id);
      db.exec(
          "UPDATE environments SET privacy = ?, updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') "
          "WHERE id = ?",
          {privacy, access.environment.id});
      if (only_member)
        db.exec("UPDATE environments SET only_member = ? WHERE id = ?", {*only_member ? 1 : 0, access.environment.id});
      const auto after = audience_set(db, access.environment.id);
      std::set<std::int64_t> changed;
      std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                    std::inserter(changed, changed.end()));
      for (auto member : changed) out.permission_changed(db, access.environment, member);
      out.environment_lifecycle(db, access.environment.id, "environment.updated");
      return Json{{"success", true}, {"permission", privacy}};
    });
    // Whoever lost the environment stops hearing its channel at once.
    modules::push::recheck(ctx, modules::push::environment_channel(enterprise_id, *environment_id));
    return ok(c, std::move(answer));
  });

  // One card with its relations (placements with their environments, fields and their
  // related cards), for whoever may see the card.
  router.add(Verb::get, "/api/card/get-with-relatition/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = parse_ref(c.param("id"), "id");
    return ok(c, read(ctx, [&](db::Connection& db) {
                auto card = require_card(db, ref);
                card_access(db, user.id, card, Level::view);
                return Json{{"card", card_json(db, card.integer("id"), user.id)}};
              }));
  });
}

}  // namespace kvor::modules::workspace
