// Environment lookups, field visibility, column-visibility preferences and the board.
#include "modules/enterprises/store.hpp"
#include "modules/workspace/common.hpp"
#include "modules/workspace/routes.hpp"

namespace kvor::modules::workspace {

namespace {

/// The environment a preference request is about: environment_id in the query or body,
/// else the X-Environment-Id hint (an id or a uuid); always checked like any other.
Ref preference_environment(const Context& c, const Json& body) {
  // The environment is looked up in a fixed order: a non-empty environment_id query parameter,
  // then an integer or string environment_id in the body, then the X-Environment-Id header. When
  // none of them gives a value, the request is refused with 422 before any lookup.
  std::string given;
  if (auto q = http::query_param(c.query, "environment_id"); q && !q->empty())
    given = *q;
  else if (body.contains("environment_id") && body["environment_id"].is_number_integer())
    given = std::to_string(body["environment_id"].get<std::int64_t>());
  else if (body.contains("environment_id") && body["environment_id"].is_string())
    given = body["environment_id"].get<std::string>();
  else
    given = http::header(c.request, "X-Environment-Id");
  if (given.empty()) http::fail_validation(Json{{"environment_id", {"O campo é obrigatório."}}});
  // parse_ref takes the text as either a numeric id or a uuid; the caller then checks the result
  // through require_environment.
  return parse_ref(given, "environment_id");
}

}  // namespace

void register_environment_routes(http::Router& router, app::ServerContext& ctx) {
  router.add(Verb::get, "/api/environment/preferences/column-visibility", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    // An empty object is passed as the body, so this GET reads only the query parameter or the
    // header.
    const auto ref = preference_environment(c, Json::object());
    return ok(c, read(ctx, [&](db::Connection& db) {
                auto access = require_environment(db, user.id, ref);
                auto row = db.query_one(
                    "SELECT column_visibility FROM user_environment_prefs WHERE user_id = ? AND environment_id = ?",
                    {user.id, access.environment.id});
                // No stored row, an unreadable value and a stored value that is not an object all
                // read as an empty map.
                auto stored = row ? http::read_json(row->text("column_visibility")) : http::JsonRead{};
                Json map = stored.ok() && stored.value.is_object() ? std::move(stored.value) : Json::object();
                return Json{{"data", {{"data", map}, {"environment_id", access.environment.id}}}};
              }));
  });

  router.add(Verb::patch, "/api/environment/preferences/column-visibility", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    const auto ref = preference_environment(c, body);
    const auto it = body.find("column_visibility");
    Json map = Json::object();
    // The map must be an object of at most 200 entries, each with a key of 1 to 64 characters and
    // a boolean value. The first bad entry refuses the whole request before anything is written.
    if (it == body.end() || !it->is_object() || it->size() > 200)
      http::fail_validation(Json{{"column_visibility", {"Informe um mapa de campo para verdadeiro ou falso."}}});
    for (const auto& [key, value] : it->items()) {
      if (key.empty() || key.size() > 64 || !value.is_boolean())
        http::fail_validation(Json{{"column_visibility", {"Informe um mapa de campo para verdadeiro ou falso."}}});
      map[key] = value;
    }
    return ok(
        c, change(ctx, c, [&](db::Connection& db, Outbox&) {
          auto access = require_environment(db, user.id, ref);
          // The upsert writes only column_visibility, so any panel size already stored for the
          // same user and environment is kept.
          db.exec(
              "INSERT INTO user_environment_prefs (user_id, environment_id, column_visibility) VALUES (?, ?, ?) "
              "ON CONFLICT (user_id, environment_id) DO UPDATE SET column_visibility = excluded.column_visibility",
              {user.id, access.environment.id, http::dump_client_value(map, "column_visibility")});
          // No event is queued, so the answer carries no event_seqs; it echoes the map as it was
          // validated.
          return Json{{"data", {{"data", map}, {"environment_id", access.environment.id}}}};
        }));
  });

  // How tasks of this environment open for the caller: "sidebar", "modal" or "full".
  router.add(Verb::put, "/api/environment/preferences", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    const auto ref = preference_environment(c, body);
    Fields fields(body);
    // card_painel_size is required and must be exactly one of the three words; any other text is
    // refused with 422.
    const auto size = fields.text("card_painel_size", true, 16);
    if (size != "sidebar" && size != "modal" && size != "full")
      fields.add("card_painel_size", "Use sidebar, modal ou full.");
    fields.check();
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox&) {
                auto access = require_environment(db, user.id, ref);
                // This upsert touches only card_painel_size, leaving the column-visibility map as
                // it is.
                db.exec(
                    "INSERT INTO user_environment_prefs (user_id, environment_id, card_painel_size) VALUES (?, ?, ?) "
                    "ON CONFLICT (user_id, environment_id) DO UPDATE SET card_painel_size = excluded.card_painel_size",
                    {user.id, access.environment.id, size});
                return Json{{"environment_id", access.environment.id}, {"card_painel_size", size}};
              }));
  });

  router.add(Verb::get, "/api/environment/:uuid/uuid", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = parse_ref(c.param("uuid"), "uuid");
    return ok(c, read(ctx, [&](db::Connection& db) {
                auto access = require_environment(db, user.id, ref);
                // Besides the environment itself, the answer always carries an empty breadcrumb
                // array.
                return Json{{"environment", environment_json(db, access, user.id)}, {"breadcrumb", Json::array()}};
              }));
  });

  router.add(Verb::put, "/api/environment/:uuid/field-visibility", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = parse_ref(c.param("uuid"), "uuid");
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto field = fields.text("field", true, 64);
    const auto option = fields.text("view_option", true, 16);
    // The view option is checked against the allowed names only when it is non-empty.
    if (!option.empty() && !valid_view_option(option))
      fields.add("view_option", "Use BOTH, CARD, DETAIL, NONE ou ONLY_CARD.");
    fields.check();
    return ok(
        c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
          // Changing a field's visibility requires the complete_access level on the environment in
          // the path.
          auto access = require_environment(db, user.id, ref, Level::complete_access);
          // A field named "input_N" refers to the custom input with id N; parse_id reads the text
          // after the six-character prefix.
          if (field.rfind("input_", 0) == 0) {
            const auto id = parse_id(std::string_view{field}.substr(6), "field");
            auto input = db.query_one("SELECT environment_id FROM input_cards WHERE id = ?", {id});
            // A missing input, or one on an environment the caller cannot see, answers 404 so that
            // its id reveals nothing. An input on another environment the caller can see matches
            // no row in the update below and gets 422.
            if (!input || !sees_environment(db, user.id, input->integer("environment_id")))
              http::fail(Status::not_found, "Campo não encontrado.");
            if (db.exec("UPDATE input_cards SET view_option = ? WHERE id = ? AND environment_id = ?",
                        {option, id, access.environment.id}) == 0)
              http::fail_validation(Json{{"field", {"Campo desconhecido."}}});
          } else {
            // Any other name must match the first element of one of the kNativeFields entries;
            // only then is its visibility upserted for this environment.
            const bool known = std::any_of(kNativeFields.begin(), kNativeFields.end(),
                                           [&](const auto& f) { return f.first == field; });
            if (!known) http::fail_validation(Json{{"field", {"Campo desconhecido."}}});
            db.exec(
                "INSERT INTO environment_field_visibility (environment_id, field, view_option) VALUES (?, ?, ?) "
                "ON CONFLICT (environment_id, field) DO UPDATE SET view_option = excluded.view_option",
                {access.environment.id, field, option});
          }
          db.exec("UPDATE environments SET updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?",
                  {access.environment.id});
          // The environment is re-rendered after the change, so the event and the answer share the
          // same fields list.
          auto env = environment_json(db, access, user.id);
          out.environment_event(
              access.environment, "environment.updated",
              Json{{"environment",
                    {{"id", access.environment.id}, {"uuid", access.environment.uuid}, {"fields", env["fields"]}}}});
          return Json{{"success", true},
                      {"field", field},
                      {"view_option", option},
                      {"fields", env["fields"]},
                      {"environment", env}};
        }));
  });

  router.add(Verb::get, "/api/environment/:id/board", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = parse_ref(c.param("id"), "id");
    // The paging parameters come from the query under "page", and 20 is passed as the default.
    const auto query = read_page_query(c.query, "page", 20);
    return ok(c, read(ctx, [&](db::Connection& db) {
                auto access = require_environment(db, user.id, ref);
                Json pipelines = Json::array();
                for (const auto& row : pipelines_of(db, access.environment.id)) {
                  Json pipeline = pipeline_json(row);
                  // Each column gets its own page of cards through column_page, and the page's
                  // total is copied up as total_cards.
                  pipeline["cards"] = column_page(db, access, user.id, row.integer("id"), query);
                  pipeline["total_cards"] = pipeline["cards"]["total"];
                  pipelines.push_back(std::move(pipeline));
                }
                return Json{{"pipelines", pipelines},
                            {"environment_id", access.environment.id},
                            {"event_seq", event_seq(db, access.environment.id)},
                            {"user_permission", {{"role_environment", level_name(access.level)}}}};
              }));
  });

  // The environment's switch that hides inputs without a value: {ishidden, id}, where id names
  // the switch while it is on (DELETE /hiddeninputnull/:id turns it off).
  const auto hidden_state = [](db::Connection& db, std::int64_t environment_id) {
    // The switch is on while a row exists for the environment; the row's id is what DELETE takes.
    auto row = db.query_one("SELECT id FROM hidden_input_null WHERE environment_id = ?", {environment_id});
    return Json{{"ishidden", row.has_value()},
                {"id", row ? Json(row->integer("id")) : Json(nullptr)},
                {"environment_id", environment_id}};
  };
  // Captures hidden_state by value, reads the new state after the write and queues an
  // environment.updated event carrying it under "hiddeninputnull".
  const auto hidden_changed = [hidden_state](db::Connection& db, Outbox& out, const Access& access) {
    auto state = hidden_state(db, access.environment.id);
    out.environment_event(access.environment, "environment.updated",
                          Json{{"environment", {{"id", access.environment.id}, {"uuid", access.environment.uuid}}},
                               {"change", "hidden_empty_inputs"},
                               {"hiddeninputnull", state}});
    return state;
  };

  router.add(Verb::get, "/api/hiddeninputnull", [&ctx, hidden_state](Context& c) {
    const auto user = auth::require_user(ctx, c);
    // A missing environment_id reaches parse_ref as an empty text.
    const auto ref = parse_ref(http::query_param(c.query, "environment_id").value_or(""), "environment_id");
    return ok(c, read(ctx, [&](db::Connection& db) {
                const auto access = require_environment(db, user.id, ref);
                return hidden_state(db, access.environment.id);
              }));
  });

  router.add(Verb::post, "/api/hiddeninputnull", [&ctx, hidden_changed](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    const auto ref = preference_environment(c, body);
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                const auto access = require_environment(db, user.id, ref, Level::complete_access);
                // Turning the switch on needs complete_access. A repeat insert that conflicts with
                // an existing row is ignored, so the request still succeeds and reports the state.
                db.exec("INSERT OR IGNORE INTO hidden_input_null (environment_id) VALUES (?)", {access.environment.id});
                return hidden_changed(db, out, access);
              }));
  });

  router.add(Verb::delete_, "/api/hiddeninputnull/:id", [&ctx, hidden_changed](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = parse_id(c.param("id"), "id");
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                // An unknown switch id, or one on an environment the caller cannot see, answers
                // 404 before the level check.
                auto row = db.query_one("SELECT environment_id FROM hidden_input_null WHERE id = ?", {id});
                if (!row || !sees_environment(db, user.id, row->integer("environment_id")))
                  http::fail(Status::not_found, "Configuração não encontrada.");
                const auto access =
                    require_environment(db, user.id, row->integer("environment_id"), Level::complete_access);
                db.exec("DELETE FROM hidden_input_null WHERE id = ?", {id});
                // The state is read after the delete, so the answer and the event show ishidden
                // false with a null id.
                return hidden_changed(db, out, access);
              }));
  });
}

}  // namespace kvor::modules::workspace
