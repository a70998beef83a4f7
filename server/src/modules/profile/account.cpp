/*
 * Decides whether an account may be deleted, and deletes it. pendencies lists each live enterprise
 * the user owns and whether deletion must wait for an ownership transfer. can-delete reports that
 * list, and resolve-issues carries out transfers in one transaction. delete first checks the
 * current password, then reruns pendencies inside its own transaction, so a transfer still pending
 * at that moment refuses the deletion with 409.
 */
#include "modules/profile/account.hpp"

#include "auth/accounts.hpp"
#include "auth/sessions.hpp"
#include "http/input.hpp"
#include "modules/auth/auth.hpp"
#include "modules/enterprises/store.hpp"

namespace kvor::modules::profile {

namespace auth = kvor::auth;

using http::Context;
using http::Fields;
using http::Json;
using http::Status;
using http::Verb;

namespace {

// The largest number of transfers accepted in one request.
constexpr std::size_t kMaxResolutions = 50;

Json picture_of(const db::Row& row, std::string_view column) {
  auto value = row.optional_text(column);
  // An empty stored path counts the same as NULL.
  return value && !value->empty() ? Json(*value) : Json(nullptr);
}

/// One entry per live enterprise the user owns. Blocking when others work there and nobody
/// else owns it: the ownership must pass to one of them first. An enterprise the user is
/// alone in goes with the account.
Json pendencies(db::Connection& db, std::int64_t user_id) {
  Json list = Json::array();
  for (const auto& e : db.query(
           "SELECT e.id, e.name, e.profile_photo_path, e.photo FROM memberships m JOIN enterprises e ON e.id = "
           "m.enterprise_id WHERE m.user_id = ? AND m.role = 'owner' AND e.deleted_at IS NULL ORDER BY e.name, e.id",
           {user_id})) {
    Json eligible = Json::array();
    bool other_owner = false;
    for (const auto& u : db.query(
             "SELECT u.id, u.name, u.email, u.profile_photo_path, m.role FROM memberships m JOIN users u ON u.id = "
             "m.user_id WHERE m.enterprise_id = ? AND m.user_id <> ? AND u.deleted_at IS NULL ORDER BY u.name, u.id",
             {e.integer("id"), user_id})) {
      // A co-owner lets the enterprise go on without the user, so no transfer is needed.
      if (u.text("role") == "owner") other_owner = true;
      eligible.push_back(Json{{"id", u.integer("id")},
                              {"name", u.text("name")},
                              {"email", u.text("email")},
                              {"profile_photo_path", picture_of(u, "profile_photo_path")}});
    }
    // Worked examples: a user alone in the enterprise has an empty eligible list, which gives not
    // blocking and sole_member. With one plain member and no co-owner, it is blocking. With a
    // co-owner, it is not blocking, and eligible_users is sent empty.
    const bool blocking = !eligible.empty() && !other_owner;
    std::string message = blocking ? "Transfira a propriedade desta empresa antes de excluir sua conta."
                          : eligible.empty() ? "Você é o único membro: a empresa será excluída com a sua conta."
                                             : "Outro proprietário continua com a empresa.";
    auto photo = picture_of(e, "profile_photo_path");
    // Falls back to the photo column when profile_photo_path is empty.
    if (photo.is_null()) photo = picture_of(e, "photo");
    list.push_back(Json{{"id", e.integer("id")},
                        {"name", e.text("name")},
                        {"blocking", blocking},
                        {"message", message},
                        {"eligible_users", blocking ? eligible : Json::array()},
                        {"sole_member", eligible.empty()},
                        {"profile_photo_path", photo}});
  }
  return list;
}

bool any_blocking(const Json& list) {
  for (const auto& p : list)
    if (p["blocking"].get<bool>()) return true;
  return false;
}

}  // namespace

void register_account_routes(http::Router& router, app::ServerContext& ctx) {
  router.add(Verb::get, "/api/account/can-delete", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    // Only reads the database; nothing is changed here.
    const auto list = ctx.db.read([&](db::Connection& db) { return pendencies(db, user.id); });
    return http::json_response(c.request, Status::ok,
                               Json{{"data", {{"allowed", !any_blocking(list)}, {"pendencies", list}}}});
  });

  // Passes the caller's ownership of an enterprise to another of its members; the caller
  // stays as an administrator until the account goes.
  router.add(Verb::post, "/api/account/resolve-issues", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    const auto it = body.find("resolutions");
    // A missing, non-array or empty resolutions field is refused before anything else is checked.
    if (it == body.end() || !it->is_array() || it->empty())
      http::fail_validation(Json{{"resolutions", {"Informe a empresa e o novo proprietário."}}});
    // Worked example: 51 entries are refused, 50 are accepted.
    if (it->size() > kMaxResolutions)
      http::fail_validation(Json{{"resolutions", {"No máximo 50 empresas por vez."}}});
    struct Resolution {
      std::int64_t enterprise_id;
      std::int64_t new_owner_id;
    };
    std::vector<Resolution> resolutions;
    for (const auto& entry : *it) {
      if (!entry.is_object()) http::fail_validation(Json{{"resolutions", {"Resolução inválida."}}});
      Fields fields(entry);
      const auto enterprise_id = fields.integer("enterprise_id");
      const auto new_owner_id = fields.integer("new_owner_id");
      // Every entry is checked before the transaction starts, so one malformed entry stops the
      // request before any change.
      fields.check();
      resolutions.push_back({*enterprise_id, *new_owner_id});
    }
    const auto names = ctx.db.with([&](db::Connection& db) {
      // All transfers share one transaction, so a failure on a later entry rolls back the earlier
      // ones.
      return db.transaction([&] {
        std::vector<std::string> out;
        for (const auto& r : resolutions) {
          // A non-member gets 404 and a member who is not the owner gets 403.
          const auto role = enterprises::role_in(db, user.id, r.enterprise_id);
          if (!role) http::fail(Status::not_found, "Empresa não encontrada.");
          if (*role != "owner") http::fail(Status::forbidden, "Só o proprietário transfere a empresa.");
          auto heir = db.query_one(
              "SELECT u.name FROM memberships m JOIN users u ON u.id = m.user_id WHERE m.enterprise_id = ? AND "
              "m.user_id = ? AND u.deleted_at IS NULL",
              {r.enterprise_id, r.new_owner_id});
          // The heir must be a different, non-deleted member of the same enterprise.
          if (r.new_owner_id == user.id || !heir)
            http::fail_validation(Json{{"new_owner_id", {"Escolha outro membro desta empresa."}}});
          // The heir is made owner before the caller is lowered to admin. The caller stays a
          // member until the account is deleted.
          db.exec("UPDATE memberships SET role = 'owner' WHERE enterprise_id = ? AND user_id = ?",
                  {r.enterprise_id, r.new_owner_id});
          db.exec("UPDATE memberships SET role = 'admin' WHERE enterprise_id = ? AND user_id = ?",
                  {r.enterprise_id, user.id});
          out.push_back(heir->text("name"));
        }
        return out;
      });
    });
    // names cannot be empty: resolutions has at least one entry and each pass either adds a name
    // or fails. The message names the last heir.
    return http::json_response(c.request, Status::ok,
                               Json{{"message", "Propriedade transferida para " + names.back() + "."}});
  });

  // Needs the current password (a stolen token alone must not end an account) and no
  // enterprise left without an owner. Every session and push socket of the user ends; the
  // enterprises the user was alone in are deleted with the account. The account stays
  // recoverable through the sign-in's recovery for its window.
  router.add(Verb::post, "/api/account/delete", [&ctx](Context& c) -> http::Reply {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    // Read with a cap of 1024 characters; whether it matches is decided in the deferred step.
    const auto password = fields.text("password", false, 1024);
    fields.check();
    // user and password are captured by value because the callback runs later with its own
    // Context.
    return http::Deferred{[&ctx, user, password](Context& later) {
      kvor::modules::auth::require_current_password(ctx, later, user, password, "a conta");
      ctx.db.with([&](db::Connection& db) {
        db.transaction([&] {
          // Recomputed inside the transaction so that ownership changes made since can-delete are
          // seen.
          const auto list = pendencies(db, user.id);
          if (any_blocking(list))
            http::fail(Status::conflict, "Transfira a propriedade das suas empresas antes de excluir a conta.",
                       Json{{"code", "ownership_transfer_pending"}});
          const auto now = auth::utc_time();
          // Enterprises where the user was the only member are soft-deleted. The deleted_at IS
          // NULL condition keeps an earlier timestamp if there is one.
          for (const auto& p : list)
            if (p["sole_member"].get<bool>())
              db.exec("UPDATE enterprises SET deleted_at = ?, updated_at = ? WHERE id = ? AND deleted_at IS NULL",
                      {now, now, p["id"].get<std::int64_t>()});
          // The user row is soft-deleted and marked offline. Sessions and pending contacts are
          // removed in the same transaction.
          db.exec("UPDATE users SET deleted_at = ?, status = 'offline', updated_at = ? WHERE id = ?",
                  {now, now, user.id});
          db.exec("DELETE FROM sessions WHERE user_id = ?", {user.id});
          db.exec("DELETE FROM pending_contacts WHERE user_id = ?", {user.id});
        });
      });
      // Push sockets holding a grant for this user are ended after the transaction and the
      // database call have returned.
      ctx.push.end_sessions([&](const kvor::push::Grant& g) { return g.user_id == user.id; });
      return http::json_response(later.request, Status::ok, Json{{"message", "Conta excluída com sucesso."}});
    }};
  });
}

}  // namespace kvor::modules::profile
