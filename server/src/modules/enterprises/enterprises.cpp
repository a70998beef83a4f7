/*
 * Serves the HTTP routes for a user's enterprises: reading one by uuid, creating one, switching
 * the current one, recording and reading the last one, listing memberships and reporting a role.
 * Each route first resolves the signed-in user with auth::require_user and, before touching
 * enterprise data, checks membership through require_member or require_member_by_id inside
 * ctx.db.with. Answers are built by with_role, which adds the caller's role and default flag to
 * enterprise_json. reference builds the landing answer that two GET routes share, and it marks a
 * recent invitation as reported so that it appears only once.
 */
#include "modules/enterprises/enterprises.hpp"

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

// The role and flag come from the caller and are not read here, so the answer says whatever role
// the calling route passes in.
Json with_role(const db::Row& enterprise, const std::string& role, bool is_default) {
  Json json = enterprise_json(enterprise);
  json["role"] = role;
  json["default"] = is_default;
  return json;
}

// Returns one row per membership in a non-deleted enterprise, ordered by enterprise id, with the
// enterprise columns plus m.role and m.is_default so each row can go straight into with_role.
std::vector<db::Row> memberships_of(db::Connection& db, std::int64_t user_id) {
  return db.query(std::string{"SELECT "} + kEnterpriseColumns +
                      ", m.role, m.is_default FROM enterprises e JOIN memberships m ON m.enterprise_id = e.id "
                      "WHERE m.user_id = ? AND e.deleted_at IS NULL ORDER BY e.id",
                  {user_id});
}

/// A user id in a query or path must be the caller's own; any other is refused.
void require_self(std::optional<std::string> given, std::int64_t user_id) {
  // An absent or empty value passes. "12" for user 12 passes, but "012" is refused because the
  // comparison is on text, not on the number.
  if (given && !given->empty() && *given != std::to_string(user_id)) http::fail(Status::forbidden, "Acesso negado.");
}

std::int64_t parse_id(const std::string& text, const char* field) {
  // Only 1 to 18 decimal digits are accepted, so std::stoll cannot overflow (18 digits stay below
  // 9.22e18). A sign, spaces, "abc" or an empty string all answer 422 with the error filed under
  // the given field.
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    throw http::HttpError{Status::unprocessable_entity, "Identificador inválido.",
                          Json{{field, {"Identificador inválido."}}}, "invalid_id"};
  return std::stoll(text);
}

/// Where the client should land: the current or last enterprise, and a recent invitation.
Json reference(db::Connection& db, std::int64_t user_id) {
  auto user = db.query_one("SELECT current_enterprise_id, last_enterprise_id FROM users WHERE id = ?", {user_id});
  // Gives null when the column is null, when the user no longer holds a role there, or when the
  // enterprise row is gone, so a stored id the user has lost access to never reaches the client.
  auto uuid_of = [&](const std::string& column) -> Json {
    if (user->is_null(column)) return nullptr;
    auto id = user->integer(column);
    if (!role_in(db, user_id, id)) return nullptr;
    auto row = db.query_one("SELECT uuid FROM enterprises WHERE id = ?", {id});
    return row ? Json(row->text("uuid")) : Json(nullptr);
  };
  Json answer{{"last_enterprise_uuid", uuid_of("last_enterprise_id")},
              {"current_enterprise_uuid", uuid_of("current_enterprise_id")},
              {"enterprise", nullptr},
              {"invite_accepted", false},
              {"invited_enterprise", nullptr}};
  // "enterprise" stays null when suggested_enterprise finds nothing.
  if (auto suggested = suggested_enterprise(db, user_id)) answer["enterprise"] = enterprise_json(*suggested);
  // A recent acceptance is reported once: the next reference no longer carries it, so the
  // welcome toast and the redirect happen on one visit only.
  auto invited = db.query_one(std::string{"SELECT "} + kEnterpriseColumns +
                                  ", i.id AS invitation_id FROM invitations i JOIN enterprises e ON e.id = "
                                  "i.enterprise_id JOIN memberships m ON m.enterprise_id = e.id AND m.user_id = "
                                  "i.accepted_by WHERE i.accepted_by = ? AND i.accepted_at > ? AND i.reported_at IS "
                                  "NULL AND e.deleted_at IS NULL ORDER BY i.accepted_at DESC LIMIT 1",
                              {user_id, auth::utc_time(-10 * 60)});
  if (invited) {
    answer["invite_accepted"] = true;
    answer["invited_enterprise"] = enterprise_json(*invited);
    // Because of this write, both GET routes that call reference change state.
    db.exec("UPDATE invitations SET reported_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?",
            {invited->integer("invitation_id")});
  }
  return answer;
}

}  // namespace

void register_routes(http::Router& router, app::ServerContext& ctx) {
  // The overview, lifecycle and onboarding routes are registered through their own functions; only
  // the routes below are defined here.
  register_overview_routes(router, ctx);
  register_lifecycle_routes(router, ctx);
  register_onboarding_routes(router, ctx);
  router.add(Verb::get, "/api/enterprise/:uuid/uuid", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    return ctx.db.with([&](db::Connection& db) {
      auto membership = require_member(db, user.id, c.param("uuid"));
      // The default flag is read separately because the membership value carries only the
      // enterprise and the role. The row is dereferenced directly, relying on the membership that
      // require_member has just found.
      auto is_default = db.query_one("SELECT is_default FROM memberships WHERE enterprise_id = ? AND user_id = ?",
                                     {membership.enterprise_id(), user.id});
      return http::json_response(c.request, Status::ok,
                                 Json{{"enterprise", with_role(membership.enterprise, membership.role,
                                                               is_default->integer("is_default") != 0)}});
    });
  });

  router.add(Verb::post, "/api/enterprise", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    // The name is required and limited to 120 characters, the description to 1000.
    const auto name = fields.text("name", true, 120);
    const auto description = fields.text("description", false, 1000);
    fields.text("photo", false, 2048);
    fields.text("links", false, 2048);
    const bool guided_setup = fields.boolean("is_new_enterprise", false).value_or(false);
    // The creator is the signed-in user; a user_id naming anyone else is refused.
    if (body.contains("user_id") && !body["user_id"].is_null()) {
      auto given = fields.integer("user_id", false);
      if (given && *given != user.id) http::fail(Status::forbidden, "Acesso negado.");
    }
    fields.check();
    return ctx.db.with([&](db::Connection& db) {
      // The enterprise, the onboarding row and the user's pointers are written in one transaction,
      // so a failure in any step leaves none of them behind.
      return db.transaction([&] {
        const auto id = create_enterprise(db, user.id, name, description);
        // A new enterprise made from the workspace list starts its guided set-up and is
        // "in creation" until that completes.
        if (guided_setup) db.exec("INSERT INTO enterprise_onboarding (enterprise_id) VALUES (?)", {id});
        // The new enterprise becomes both the current and the last one.
        db.exec("UPDATE users SET current_enterprise_id = ?, last_enterprise_id = ? WHERE id = ?", {id, id, user.id});
        auto row =
            db.query_one(std::string{"SELECT "} + kEnterpriseColumns + " FROM enterprises e WHERE e.id = ?", {id});
        // The creator answers as owner with default false, and the plain enterprise JSON is also
        // nested under "enterprise".
        Json json = with_role(*row, "owner", false);
        json["enterprise"] = enterprise_json(*row);
        return http::json_response(c.request, Status::created, json);
      });
    });
  });

  router.add(Verb::post, "/api/users/switch-enterprise", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto id = fields.integer("enterprise_id");
    fields.check();
    return ctx.db.with([&](db::Connection& db) {
      // The membership check comes before the update, so an id the caller does not belong to never
      // becomes current. The answer always reports default as false.
      auto membership = require_member_by_id(db, user.id, *id);
      db.exec("UPDATE users SET current_enterprise_id = ? WHERE id = ?", {*id, user.id});
      return http::json_response(
          c.request, Status::ok,
          Json{{"success", true}, {"enterprise", with_role(membership.enterprise, membership.role, false)}});
    });
  });

  router.add(Verb::post, "/api/users/last-enterprise", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto uuid = fields.text("enterprise_uuid", true, 64);
    const auto source = fields.text("source", false, 16);
    // The source may be empty or one of "route", "visible" or "pagehide". Anything else is added
    // as a field error before fields.check.
    if (!source.empty() && source != "route" && source != "visible" && source != "pagehide")
      fields.add("source", "Origem inválida.");
    fields.check();
    return ctx.db.with([&](db::Connection& db) {
      try {
        auto membership = require_member(db, user.id, uuid);
        db.exec("UPDATE users SET last_enterprise_id = ? WHERE id = ?", {membership.enterprise_id(), user.id});
        return http::json_response(c.request, Status::ok, Json{{"success", true}});
      } catch (const http::HttpError& e) {
        // Only a forbidden error gets a suggestion attached. Other errors, such as an unknown or
        // malformed uuid, propagate unchanged.
        if (e.status != Status::forbidden) throw;
        // Access was withdrawn: point the client at an enterprise it still belongs to.
        auto suggested = suggested_enterprise(db, user.id);
        http::fail(Status::forbidden, e.message,
                   Json{{"data", {{"suggested_enterprise", suggested ? enterprise_json(*suggested) : Json(nullptr)}}}});
      }
    });
  });

  router.add(Verb::get, "/api/users/last-enterprise", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    auto uuid = http::query_param(c.query, "enterprise_uuid");
    return ctx.db.with([&](db::Connection& db) {
      if (uuid && !uuid->empty()) {
        try {
          require_member(db, user.id, *uuid);
        } catch (const http::HttpError& e) {
          // A uuid the caller does not belong to answers 404, the same as an unknown one. Other
          // errors are rethrown as they are. Without a uuid, only the reference is returned.
          if (e.status == Status::forbidden) http::fail(Status::not_found, "Empresa não encontrada.");
          throw;
        }
      }
      return http::json_response(c.request, Status::ok, reference(db, user.id));
    });
  });

  router.add(Verb::get, "/api/users/verify-currents", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    return ctx.db.with(
        [&](db::Connection& db) { return http::json_response(c.request, Status::ok, reference(db, user.id)); });
  });

  router.add(Verb::get, "/api/enterprise/user", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    // Only the user_id query value is checked; the list is always built from the caller's own
    // memberships.
    require_self(http::query_param(c.query, "user_id"), user.id);
    return ctx.db.with([&](db::Connection& db) {
      Json list = Json::array();
      for (const auto& row : memberships_of(db, user.id))
        list.push_back(with_role(row, row.text("role"), row.integer("is_default") != 0));
      return http::json_response(c.request, Status::ok, Json{{"enterprises", list}});
    });
  });

  router.add(Verb::get, "/api/user/access/enterprise/:user_id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    // The path id must be the caller's own. Each entry then carries the raw id, the role and the
    // default flag next to the full enterprise JSON.
    require_self(std::string{c.param("user_id")}, user.id);
    return ctx.db.with([&](db::Connection& db) {
      Json list = Json::array();
      for (const auto& row : memberships_of(db, user.id))
        list.push_back({{"enterprise_id", row.integer("id")},
                        {"role", row.text("role")},
                        {"default", row.integer("is_default") != 0},
                        {"enterprise", with_role(row, row.text("role"), row.integer("is_default") != 0)}});
      return http::json_response(c.request, Status::ok, Json{{"enterprise_pivot", list}});
    });
  });

  router.add(Verb::get, "/api/auth/permission", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    // The id is parsed before any database access, so a missing enterprise_id (read as "") answers
    // 422.
    const auto id = parse_id(http::query_param(c.query, "enterprise_id").value_or(""), "enterprise_id");
    return ctx.db.with([&](db::Connection& db) {
      auto membership = require_member_by_id(db, user.id, id);
      return http::json_response(c.request, Status::ok, Json{{"role", {{"role_name", membership.role}}}});
    });
  });
}

}  // namespace kvor::modules::enterprises
