// Custom fields (inputs) and their values, labels, and assignees.
#include <set>

#include "modules/enterprises/store.hpp"
#include "modules/workspace/common.hpp"
#include "modules/workspace/routes.hpp"

namespace kvor::modules::workspace {

namespace {

const std::set<std::string, std::less<>> kInputKinds{"text",   "number", "date",     "datetime-local",
                                                     "select", "file",   "relation", "link"};

db::Row live_card(db::Connection& db, std::int64_t id) {
  return require_card(db, Ref{id, {}});
}

}  // namespace

void register_field_routes(http::Router& router, app::ServerContext& ctx) {
  router.add(Verb::get, "/api/inputs/:environmentId", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = parse_ref(c.param("environmentId"), "environmentId");
    return ok(c, read(ctx, [&](db::Connection& db) {
                auto access = require_environment(db, user.id, ref);
                Json list = Json::array();
                for (const auto& row : db.query("SELECT * FROM input_cards WHERE environment_id = ? ORDER BY sort, id",
                                                {access.environment.id}))
                  list.push_back(input_json(db, row));
                return Json{{"inputs", list}};
              }));
  });

  router.add(Verb::post, "/api/environment/input", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto name = fields.text("name", true, 120);
    auto type = fields.text("type", true, 32);
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (type == "relatition") type = "relation";
    if (type == "datetime") type = "datetime-local";
    if (type == "site" || type == "website") type = "link";
    if (!type.empty() && !kInputKinds.contains(type)) fields.add("type", "Selecione um tipo para o campo!");
    const auto environment_id = fields.integer("environment_id");
    const auto sort = fields.integer("sort", false).value_or(0);
    const auto hide = flag(fields, body, "hide").value_or(false);
    const auto relation = fields.integer("relation_environment_id", false);
    std::vector<std::pair<std::string, std::string>> options;
    if (type == "select") {
      const auto it = body.find("options");
      if (it == body.end() || !it->is_array() || it->empty() || it->size() > 100) {
        fields.add("options", "Todas as opções precisam ter valores!");
      } else {
        for (const auto& option : *it) {
          const Json& item = option.is_string() ? Json{{"content", option}} : option;
          Fields one(item);
          auto content = one.text("content", true, 120);
          auto color = colour(one, item, "color");
          if (!one.ok()) {
            fields.add("options", "Todas as opções precisam ter valores!");
            break;
          }
          options.emplace_back(content, color);
        }
      }
    }
    if (type == "relation" && !relation) fields.add("relation_environment_id", "Selecione um ambiente");
    fields.check();
    return ok(c,
              change(ctx, c,
                     [&](db::Connection& db, Outbox& out) {
                       auto access = require_environment(db, user.id, *environment_id, Level::complete_access);
                       same_enterprise(fields, body, access);
                       if (relation) {
                         auto other = require_environment(db, user.id, *relation);
                         if (other.environment.enterprise_id != access.environment.enterprise_id)
                           http::fail(Status::forbidden, "Acesso negado.");
                       }
                       db.exec(
                           "INSERT INTO input_cards (environment_id, enterprise_id, name, type, sort, hide, "
                           "relation_environment_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
                           {access.environment.id, access.environment.enterprise_id, name, type, sort, hide,
                            type == "relation" ? relation : std::nullopt});
                       const auto id = db.last_insert_id();
                       for (const auto& [content, color] : options)
                         db.exec("INSERT INTO option_selects (input_card_id, content, color) VALUES (?, ?, ?)",
                                 {id, content, color});
                       out.environment_event(access.environment, "input-card.created", Json{{"input_card_id", id}});
                       return input_json(db, *db.query_one("SELECT * FROM input_cards WHERE id = ?", {id}));
                     }),
              Status::created);
  });

  router.add(Verb::delete_, "/api/environment/input/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = parse_id(c.param("id"), "id");
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                auto input = db.query_one("SELECT * FROM input_cards WHERE id = ?", {id});
                if (!input) http::fail(Status::not_found, "Campo não encontrado.");
                auto access =
                    require_environment(db, user.id, input->integer("environment_id"), Level::complete_access);
                db.exec("DELETE FROM input_cards WHERE id = ?", {id});
                out.environment_event(access.environment, "input-card.deleted", Json{{"input_card_id", id}});
                return Json{{"success", true}};
              }));
  });

  router.add(Verb::put, "/api/inputs/add-content", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto card_id = fields.integer("card_id");
    const auto input_id = fields.integer("input_card_id");
    const auto content = fields.text("content", false, 5000);
    const auto option_id = fields.integer("option_select_id", false);
    const auto relation_id = fields.integer("relation_card_id", false);
    fields.check();
    return ok(
        c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
          auto card = live_card(db, *card_id);
          auto access = card_access(db, user.id, card, Level::edit);
          auto input = db.query_one("SELECT * FROM input_cards WHERE id = ?", {*input_id});
          if (!input || input->integer("enterprise_id") != card.integer("enterprise_id"))
            http::fail_validation(Json{{"input_card_id", {"Campo não encontrado."}}});
          if (option_id &&
              !db.query_one("SELECT 1 FROM option_selects WHERE id = ? AND input_card_id = ?", {*option_id, *input_id}))
            http::fail_validation(Json{{"option_select_id", {"Opção não encontrada."}}});
          if (relation_id) {
            auto related = live_card(db, *relation_id);
            if (related.integer("enterprise_id") != card.integer("enterprise_id"))
              http::fail_validation(Json{{"relation_card_id", {"Tarefa não encontrada."}}});
            card_access(db, user.id, related, Level::view);
          }
          if (content.empty() && !option_id && !relation_id) {
            db.exec("DELETE FROM content_inputs WHERE card_id = ? AND input_card_id = ?", {*card_id, *input_id});
          } else {
            db.exec(
                "INSERT INTO content_inputs (card_id, input_card_id, content, option_select_id, relation_card_id) "
                "VALUES (?, ?, ?, ?, ?) ON CONFLICT (card_id, input_card_id) DO UPDATE SET content = "
                "excluded.content, option_select_id = excluded.option_select_id, relation_card_id = "
                "excluded.relation_card_id",
                {*card_id, *input_id, content, option_id, relation_id});
          }
          db.exec("UPDATE cards SET updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?", {*card_id});
          out.card_updated(db, *card_id, user.id);
          (void)access;
          return Json{{"card", card_json(db, *card_id, user.id)}};
        }));
  });

  router.add(Verb::get, "/api/labels-card/:environmentId", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = parse_ref(c.param("environmentId"), "environmentId");
    return ok(c, read(ctx, [&](db::Connection& db) {
                auto access = require_environment(db, user.id, ref);
                Json list = Json::array();
                for (const auto& row : db.query("SELECT * FROM label_cards WHERE environment_id = ? ORDER BY sort, id",
                                                {access.environment.id}))
                  list.push_back(label_json(row));
                return Json{{"labels", list}};
              }));
  });

  router.add(Verb::post, "/api/label-card", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto name = fields.text("name", true, 60);
    const auto color = colour(fields, body, "color");
    const auto environment_id = fields.integer("environment_id");
    const auto sort = fields.integer("sort", false).value_or(0);
    fields.check();
    return ok(c,
              change(ctx, c,
                     [&](db::Connection& db, Outbox&) {
                       auto access = require_environment(db, user.id, *environment_id, Level::edit);
                       db.exec("INSERT INTO label_cards (environment_id, name, color, sort) VALUES (?, ?, ?, ?)",
                               {access.environment.id, name, color, sort});
                       return Json{{"label", label_json(*db.query_one("SELECT * FROM label_cards WHERE id = ?",
                                                                      {db.last_insert_id()}))}};
                     }),
              Status::created);
  });

  router.add(Verb::post, "/api/label-card-active", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto label_id = fields.integer("label_card_id");
    const auto card_id = fields.integer("card_id");
    const auto active = flag(fields, body, "active").value_or(true);
    fields.check();
    return ok(
        c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
          auto card = live_card(db, *card_id);
          card_access(db, user.id, card, Level::edit);
          auto label = db.query_one("SELECT * FROM label_cards WHERE id = ?", {*label_id});
          // The label must belong to an environment holding the card.
          if (!label || !pivot_of(db, *card_id, label->integer("environment_id")))
            http::fail_validation(Json{{"label_card_id", {"Etiqueta não encontrada."}}});
          if (active)
            db.exec("INSERT OR IGNORE INTO label_card_active (label_card_id, card_id) VALUES (?, ?)",
                    {*label_id, *card_id});
          else
            db.exec("DELETE FROM label_card_active WHERE label_card_id = ? AND card_id = ?", {*label_id, *card_id});
          db.exec("UPDATE cards SET updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?", {*card_id});
          out.card_updated(db, *card_id, user.id);
          auto link = db.query_one("SELECT id FROM label_card_active WHERE label_card_id = ? AND card_id = ?",
                                   {*label_id, *card_id});
          return Json{{"label_card_active", link ? Json{{"id", link->integer("id")},
                                                        {"label_card_id", *label_id},
                                                        {"card_id", *card_id},
                                                        {"label_card", label_json(*label)}}
                                                 : Json(nullptr)},
                      {"card", card_json(db, *card_id, user.id)}};
        }));
  });

  router.add(Verb::delete_, "/api/label-card-active/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = parse_id(c.param("id"), "id");
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                auto link = db.query_one("SELECT * FROM label_card_active WHERE id = ?", {id});
                if (!link) http::fail(Status::not_found, "Etiqueta não encontrada.");
                auto card = live_card(db, link->integer("card_id"));
                card_access(db, user.id, card, Level::edit);
                db.exec("DELETE FROM label_card_active WHERE id = ?", {id});
                db.exec("UPDATE cards SET updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?",
                        {card.integer("id")});
                out.card_updated(db, card.integer("id"), user.id);
                return Json{{"success", true}};
              }));
  });

  router.add(Verb::post, "/api/responsablecard", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto assignee = fields.integer("user_id");
    const auto card_id = fields.integer("card_id");
    const auto role = fields.text("role", false, 32);
    fields.check();
    return ok(
        c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
          auto card = live_card(db, *card_id);
          card_access(db, user.id, card, Level::edit);
          if (!enterprises::role_in(db, *assignee, card.integer("enterprise_id")))
            http::fail_validation(Json{{"user_id", {"Responsável fora da empresa."}}});
          // Whether the new assignee could already see this card (for a private card).
          bool saw = card.integer("private") == 0 || *assignee == card.integer("user_id") ||
                     db.query_one("SELECT 1 FROM responsables WHERE card_id = ? AND user_id = ?", {*card_id, *assignee})
                         .has_value();
          if (!saw) {
            const auto their_role = enterprises::role_in(db, *assignee, card.integer("enterprise_id")).value_or("");
            saw = their_role == "owner" || their_role == "admin" || their_role == "manager";
            for (const auto& pivot : db.query("SELECT environment_id FROM card_pivots WHERE card_id = ?", {*card_id}))
              saw = saw || level_in(db, *assignee, pivot.integer("environment_id")) >= Level::complete_access;
          }
          db.exec(
              "INSERT INTO responsables (card_id, user_id, role) VALUES (?, ?, ?) ON CONFLICT (card_id, "
              "user_id) DO UPDATE SET role = excluded.role",
              {*card_id, *assignee, role.empty() ? std::optional<std::string>{} : std::optional{role}});
          db.exec("UPDATE cards SET updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?", {*card_id});
          out.card_updated(db, *card_id, user.id);
          if (!saw) out.private_card_reach(db, *card_id, *assignee, true, user.id);
          return Json{{"card", card_json(db, *card_id, user.id)}};
        }));
  });

  router.add(Verb::delete_, "/api/responsablecard/:cardId/user/:userId", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto card_id = parse_id(c.param("cardId"), "cardId");
    const auto assignee = parse_id(c.param("userId"), "userId");
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                auto card = live_card(db, card_id);
                card_access(db, user.id, card, Level::edit);
                const bool removed =
                    db.exec("DELETE FROM responsables WHERE card_id = ? AND user_id = ?", {card_id, assignee}) > 0;
                if (removed && card.integer("private") != 0)
                  out.private_card_reach(db, card_id, assignee, false, user.id);
                db.exec("UPDATE cards SET updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?", {card_id});
                out.card_updated(db, card_id, user.id);
                return Json{{"card", card_json(db, card_id, user.id)}};
              }));
  });
}

void register_routes(http::Router& router, app::ServerContext& ctx) {
  ctx.metrics.card_count = [](db::Connection& db) {
    return db.query_one("SELECT COUNT(*) AS n FROM cards WHERE deleted_at IS NULL")->integer("n");
  };
  register_environment_routes(router, ctx);
  register_pipeline_routes(router, ctx);
  register_move_routes(router, ctx);
  register_permission_routes(router, ctx);
  register_card_routes(router, ctx);
  register_field_routes(router, ctx);
  register_registration_routes(router, ctx);
  register_environment_edit_routes(router, ctx);
  register_search_routes(router, ctx);
}

}  // namespace kvor::modules::workspace
