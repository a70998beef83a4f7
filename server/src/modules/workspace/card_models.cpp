// Task templates ("card models") of an environment. A template keeps its content in an editor
// card placed on no board, edited in the task panel like any task; applying a template clones
// that card into a column. Reading and applying need the template's environment; changing a
// template needs edit there and, past that, the enterprise's staff or the template's author;
// the default is chosen by the enterprise's owners and managers. Every change to an
// environment's templates is told on its channel (card_model.created, .updated, .deleted with
// the template's id), so that other windows read their template menus again.
#include <regex>
#include <set>

#include "http/dates.hpp"
#include "modules/enterprises/store.hpp"
#include "modules/workspace/card_details.hpp"
#include "modules/workspace/common.hpp"
#include "modules/workspace/routes.hpp"

namespace kvor::modules::workspace {

namespace {

// Cap on templates per environment, checked only when a template is saved: the count is taken
// before the insert and compared with >=, so the 100th save succeeds and the 101st is a 422.
constexpr std::int64_t kModelsPerEnvironment = 100;

// Enterprise roles counted as staff. Only these may set or clear an environment's default, and
// model_json reports the same rule as can_set_default.
bool is_staff(std::string_view role) {
  return role == "owner" || role == "admin" || role == "manager";
}

/// Not a plain member of the enterprise, or the template's author.
bool may_manage(const Access& access, std::int64_t user_id, const db::Row& model) {
  // A template whose created_by is null can be managed only by callers whose enterprise role is
  // not "member"; no member counts as its author.
  return access.enterprise_role != "member" || (!model.is_null("created_by") && model.integer("created_by") == user_id);
}

// Builds the shape clients list and edit. It looks up the editor card's uuid with one query per
// template, and card_uuid is null when that card row is gone. can_manage and can_set_default
// repeat the server's checks (edit level plus the role rules) so a window can hide what the routes
// would refuse.
Json model_json(db::Connection& db, const db::Row& model, const Access& access, std::int64_t user_id) {
  auto card = db.query_one("SELECT uuid FROM cards WHERE id = ?", {model.integer("card_id")});
  Json recurrence = nullptr;
  // Text that does not parse as JSON is treated as no recurrence, so the template reads back with
  // recurrent false instead of failing the whole list.
  if (!model.is_null("recurrent_info")) {
    auto parsed = http::read_json(model.text("recurrent_info"));
    if (parsed.ok()) recurrence = std::move(parsed.value);
  }
  return Json{{"id", model.integer("id")},
              {"name", model.text("name")},
              {"icon", model.is_null("icon") ? Json(nullptr) : Json(model.text("icon"))},
              {"is_default", model.integer("is_default") != 0},
              {"recurrent", !recurrence.is_null()},
              {"recurrent_info", recurrence},
              {"created_by", model.is_null("created_by") ? Json(nullptr) : Json(model.integer("created_by"))},
              {"environment_id", model.integer("environment_id")},
              {"card_id", model.integer("card_id")},
              {"card_uuid", card ? Json(card->text("uuid")) : Json(nullptr)},
              {"can_manage", access.at_least(Level::edit) && may_manage(access, user_id, model)},
              {"can_set_default", access.at_least(Level::edit) && is_staff(access.enterprise_role)}};
}

/// The template and the caller's access to its environment (404 for one the caller cannot see).
std::pair<db::Row, Access> require_model(db::Connection& db, std::int64_t user_id, std::int64_t id, Level wanted) {
  // A missing template and one in an environment the caller cannot see both give the same 404, so
  // the caller cannot tell them apart.
  auto model = db.query_one("SELECT * FROM card_models WHERE id = ?", {id});
  if (!model || !sees_environment(db, user_id, model->integer("environment_id")))
    http::fail(Status::not_found, "Modelo não encontrado.");
  // Only after visibility is settled is the wanted level checked, which can still refuse a caller
  // who sees the environment; the tests expect 403 for a reader asking for edit.
  auto access = require_environment(db, user_id, model->integer("environment_id"), wanted);
  return {std::move(*model), std::move(access)};
}

/// A copy of a card with its text, content and contact fields; its labels, field values and
/// assignees come along when the copy stays in the same environment.
std::int64_t clone_card(db::Connection& db, std::int64_t source_id, NewCard target, bool same_environment, Outbox* out,
                        const Access* access) {
  // target is taken by value, so filling in the source's text fields here leaves the caller's
  // NewCard unchanged.
  auto source = db.query_one("SELECT * FROM cards WHERE id = ?", {source_id});
  target.title = source->text("title");
  target.description = source->optional_text("description");
  target.annotation = source->optional_text("annotation");
  target.priority = source->optional_text("priority");
  const auto created = create_card(db, target);
  // content, email and phone are written by a separate update once the card exists, copied as they
  // are (null stays null).
  db.exec("UPDATE cards SET content = ?, email = ?, phone = ? WHERE id = ?",
          {source->optional_text("content"), source->optional_text("email"), source->optional_text("phone"),
           created.card_id});
  // Labels and input fields belong to one environment. Each join keeps only rows whose label or
  // input is in the target environment, so a copy into another environment gets none. INSERT OR
  // IGNORE skips rows already present.
  if (same_environment) {
    db.exec(
        "INSERT OR IGNORE INTO label_card_active (label_card_id, card_id) SELECT a.label_card_id, ? FROM "
        "label_card_active a JOIN label_cards l ON l.id = a.label_card_id WHERE a.card_id = ? AND l.environment_id = ?",
        {created.card_id, source_id, target.environment_id});
    db.exec(
        "INSERT OR IGNORE INTO content_inputs (card_id, input_card_id, content, option_select_id, relation_card_id) "
        "SELECT ?, v.input_card_id, v.content, v.option_select_id, v.relation_card_id FROM content_inputs v JOIN "
        "input_cards i ON i.id = v.input_card_id WHERE v.card_id = ? AND i.environment_id = ?",
        {created.card_id, source_id, target.environment_id});
    // The assignee limit is checked with 0 current and the source's full count before any are
    // copied, so a source over the enterprise's limit fails the clone. Only assignees still
    // holding a membership in the target enterprise are copied.
    const auto assignees = db.query_one("SELECT COUNT(*) AS n FROM responsables WHERE card_id = ?", {source_id});
    check_assignee_limit(db, target.enterprise_id, 0, assignees->integer("n"));
    db.exec(
        "INSERT OR IGNORE INTO responsables (card_id, user_id) SELECT ?, r.user_id FROM responsables r JOIN "
        "memberships m ON m.user_id = r.user_id AND m.enterprise_id = ? WHERE r.card_id = ?",
        {created.card_id, target.enterprise_id, source_id});
  }
  // The history entry records the title as the new value, with no old value.
  append_history(db, created.card_id, target.user_id, "created", "card", nullptr, target.title);
  // The card.created event goes out only when the caller passed both an outbox and access and
  // create_card reported a pivot. Saving a template passes neither, so its editor card is
  // announced nowhere. When the event is sent, target.pipeline_id is dereferenced.
  if (out && access && created.pivot_id != 0) {
    const auto json = card_json(db, created.card_id, target.user_id);
    out->card_event(db, access->environment, created.card_id, "card.created",
                    Json{{"pipeline_id", *target.pipeline_id},
                         {"card", shared_card(json)},
                         {"card_id", created.card_id},
                         {"card_pivot_id", created.pivot_id},
                         {"sort_card", created.position},
                         {"position", created.position},
                         {"top", target.top}});
  }
  return created.card_id;
}

// The environment comes from the body when it names one, validated by Fields, and otherwise from
// the query string. A missing query value reaches parse_id as "", which it must reject. The list
// route passes an empty object, so it always reads the query.
std::int64_t environment_param(const Context& c, const Json& body) {
  Fields fields(body);
  if (body.contains("environment_id")) {
    auto id = fields.integer("environment_id");
    fields.check();
    return *id;
  }
  return parse_id(http::query_param(c.query, "environment_id").value_or(""), "environment_id");
}

/// Tells the environment's windows that one of its templates changed.
void model_changed(Outbox& out, const Access& access, std::string_view change, std::int64_t model_id) {
  // Event name example: change "deleted" gives "card_model.deleted", and the payload carries both
  // the template's and the environment's ids.
  out.environment_event(access.environment, "card_model." + std::string{change},
                        Json{{"model_id", model_id}, {"environment_id", access.environment.id}});
}

const std::set<std::string> kFrequencies{"daily", "weekly", "monthly", "yearly"};

/// A template's recurrence from a configuration body, as it is stored and read back:
/// {type {frequency, interval, week_days, mouth_day}, time, quantity, start_date, end_date,
/// environment_id, pipeline_id, time_zone, created_by}. Fields that do not belong to the
/// frequency are dropped; anything malformed is a 422.
Json recurrence_from(const Json& body, std::int64_t environment_id, std::int64_t user_id) {
  // Errors are gathered in fields and raised together by fields.check() at the end, so one reply
  // lists every bad setting at once. An empty frequency is not refused by this set test.
  Fields fields(body);
  const auto frequency = fields.text("frequency", true, 16);
  if (!frequency.empty() && !kFrequencies.contains(frequency))
    fields.add("frequency", "Use daily, weekly, monthly ou yearly.");
  // interval and quantity default to 1 when absent; bounds are inclusive, so interval 0 or 366 and
  // quantity 0 or 51 are refused.
  const auto interval = fields.integer("interval", false).value_or(1);
  if (interval < 1 || interval > 365) fields.add("interval", "O intervalo vai de 1 a 365.");
  const auto quantity = fields.integer("quantity", false).value_or(1);
  if (quantity < 1 || quantity > 50) fields.add("quantity", "A quantidade vai de 1 a 50.");
  const auto time = fields.text("time", true, 5);
  // Matches 00:00 through 23:59 only: "24:00" fails because the hour after 2 must be 0 to 3. The
  // regex is static, so it is built once.
  static const std::regex hh_mm("([01][0-9]|2[0-3]):[0-5][0-9]");
  if (!time.empty() && !std::regex_match(time, hh_mm)) fields.add("time", "Use HH:mm.");
  Json type{{"frequency", frequency}, {"interval", interval}};
  // week_days and mouth_day enter type only for their own frequency, so a daily body that still
  // carries week_days stores none.
  if (frequency == "weekly") {
    Json days = Json::array();
    auto it = body.find("week_days");
    // The size limit applies before duplicates collapse, so eight entries are refused even if they
    // name one day.
    if (it == body.end() || !it->is_array() || it->empty() || it->size() > 7) {
      fields.add("week_days", "Escolha ao menos um dia da semana.");
    } else {
      // A std::set drops duplicates and sorts the days: {5, 1, 1} is stored as [1, 5]. On the
      // first bad entry the loop stops, and the gathered error fails the request.
      std::set<std::int64_t> seen;
      for (const auto& day : *it) {
        if (!day.is_number_integer() || day.get<std::int64_t>() < 0 || day.get<std::int64_t>() > 6) {
          fields.add("week_days", "Os dias vão de 0 (domingo) a 6 (sábado).");
          break;
        }
        seen.insert(day.get<std::int64_t>());
      }
      for (auto day : seen) days.push_back(day);
    }
    type["week_days"] = days;
  }
  if (frequency == "monthly") {
    // sent as text or as a number
    std::optional<std::int64_t> day;
    // An integer is taken as is; a string is taken only if it has one or two characters, all
    // digits, so std::stoll cannot see a sign or overflow. "07" becomes 7.
    if (auto it = body.find("mouth_day"); it != body.end()) {
      if (it->is_number_integer()) day = it->get<std::int64_t>();
      if (it->is_string() && !it->get<std::string>().empty() && it->get<std::string>().size() <= 2 &&
          it->get<std::string>().find_first_not_of("0123456789") == std::string::npos)
        day = std::stoll(it->get<std::string>());
    }
    if (!day || *day < 1 || *day > 31) fields.add("mouth_day", "O dia do mês vai de 1 a 31.");
    // The day is stored as text whichever way it came: 31 and "31" both read back as "31". An
    // invalid day still writes a value here, but check() refuses the request.
    type["mouth_day"] = day ? Json(std::to_string(*day)) : Json(nullptr);
  }
  // An absent, null or empty date means "no date" and stores null. Anything else must be text of
  // at most 10 characters that http::parse_day accepts; otherwise it gets "Use aaaa-mm-dd." and
  // null.
  const auto day_field = [&](const char* name) -> Json {
    auto it = body.find(name);
    if (it == body.end() || it->is_null() || (it->is_string() && it->get<std::string>().empty())) return nullptr;
    auto value = fields.text(name, false, 10);
    if (auto day = http::parse_day(value)) return *day;
    fields.add(name, "Use aaaa-mm-dd.");
    return nullptr;
  };
  const auto start = day_field("start_date");
  const auto end = day_field("end_date");
  // The dates are compared as text, which matches date order for the year-month-day form the error
  // message asks for. The test runs only when both dates are present.
  if (start.is_string() && end.is_string() && end.get<std::string>() < start.get<std::string>())
    fields.add("end_date", "O fim vem depois do início.");
  // An empty zone falls back to America/Sao_Paulo. Otherwise the name must be one to three
  // segments of letters, digits, '_', '+' or '-' joined by '/'. A '.' never matches, so a value
  // like "../x" is refused.
  auto zone = fields.text("time_zone", false, 64);
  static const std::regex zone_name("[A-Za-z0-9_+\\-]+(/[A-Za-z0-9_+\\-]+){0,2}");
  if (zone.empty())
    zone = "America/Sao_Paulo";
  else if (!std::regex_match(zone, zone_name))
    fields.add("time_zone", "Fuso horário inválido.");
  // The column id is only type-checked here. The routes check that it belongs to the right
  // environment, and for a task they also require it to be present.
  const auto pipeline_id = fields.integer("pipeline_id", false);
  fields.check();
  // Stored shape example: a weekly body gives type {frequency, interval, week_days}. created_by is
  // the caller, and environment_id is the one passed in, which the private-task path then
  // overwrites with null.
  return Json{{"type", type},
              {"time", time},
              {"quantity", quantity},
              {"start_date", start},
              {"end_date", end},
              {"environment_id", environment_id},
              {"pipeline_id", pipeline_id ? Json(*pipeline_id) : Json(nullptr)},
              {"time_zone", zone},
              {"created_by", user_id}};
}

}  // namespace

void register_card_model_routes(http::Router& router, app::ServerContext& ctx) {
  // Lists in id order, which is creation order. require_environment's default level decides who
  // may list; the tests show a reader allowed and an outsider refused with 403.
  router.add(Verb::get, "/api/card-models", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto environment_id = environment_param(c, Json::object());
    return ok(c, read(ctx, [&](db::Connection& db) {
                const auto access = require_environment(db, user.id, environment_id);
                Json data = Json::array();
                for (const auto& row : db.query("SELECT * FROM card_models WHERE environment_id = ? ORDER BY id",
                                                {access.environment.id}))
                  data.push_back(model_json(db, row, access, user.id));
                return Json{{"data", data}};
              }));
  });

  // The body is validated before the transaction starts, so a malformed request never opens one.
  router.add(Verb::post, "/api/card-models", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto card_id = fields.integer("card_id");
    const auto environment_id = fields.integer("environment_id");
    const auto name = fields.text("name", true, 120);
    fields.check();
    return ok(
        c,
        change(ctx, c,
               [&](db::Connection& db, Outbox& out) {
                 auto access = require_environment(db, user.id, *environment_id, Level::edit);
                 auto card = require_card(db, Ref{*card_id, {}});
                 const auto card_env = card_access(db, user.id, card, Level::view);
                 // The card qualifies if its own environment is this one or it has a pivot here; a
                 // card on another board only gives 422.
                 if (card_env.environment.id != access.environment.id && !pivot_of(db, *card_id, access.environment.id))
                   http::fail_validation(Json{{"card_id", {"A tarefa não está neste ambiente."}}});
                 const auto count = db.query_one("SELECT COUNT(*) AS n FROM card_models WHERE environment_id = ?",
                                                 {access.environment.id});
                 if (count->integer("n") >= kModelsPerEnvironment)
                   http::fail_validation(Json{{"environment_id", {"Este ambiente já tem o máximo de modelos."}}});
                 // No pipeline is set, so the editor card is placed in no column. same_environment
                 // is true, so the labels and field values of this environment come along.
                 NewCard editor;
                 editor.enterprise_id = access.environment.enterprise_id;
                 editor.environment_id = access.environment.id;
                 editor.user_id = user.id;
                 // Passing no outbox or access keeps the editor card out of card.created events.
                 const auto editor_id = clone_card(db, *card_id, editor, true, nullptr, nullptr);
                 db.exec("INSERT INTO card_models (environment_id, card_id, name, created_by) VALUES (?, ?, ?, ?)",
                         {access.environment.id, editor_id, name, user.id});
                 // The template is read back so the reply and model_json see the row's stored
                 // defaults, not just the inserted columns.
                 auto model = db.query_one("SELECT * FROM card_models WHERE id = ?", {db.last_insert_id()});
                 model_changed(out, access, "created", model->integer("id"));
                 return Json{{"data", model_json(db, *model, access, user.id)}, {"message", "Modelo salvo"}};
               }),
        Status::created);
  });

  // Marks the template as its environment's default, or, when it already is, leaves the
  // environment without one.
  router.add(Verb::put, "/api/card-models/:id/default", [&ctx](Context& c) {
    // Toggle example: with A as default, PUT on B clears A and marks B; PUT on B again finds
    // was_default true, clears all and marks nothing.
    const auto user = auth::require_user(ctx, c);
    const auto id = parse_id(c.param("id"), "id");
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                auto [model, access] = require_model(db, user.id, id, Level::edit);
                // Only the role is checked, not may_manage, so staff may mark any author's
                // template.
                if (!is_staff(access.enterprise_role))
                  http::fail(Status::forbidden, "Somente proprietários e gestores definem o modelo padrão.");
                // The flag is read before the clear on the next line wipes it; clearing the whole
                // environment first keeps at most one default.
                const bool was_default = model.integer("is_default") != 0;
                db.exec("UPDATE card_models SET is_default = 0 WHERE environment_id = ?", {access.environment.id});
                if (!was_default) db.exec("UPDATE card_models SET is_default = 1 WHERE id = ?", {id});
                auto row = db.query_one("SELECT * FROM card_models WHERE id = ?", {id});
                // Only the toggled template's id is told; a template that lost its mark in the
                // same request gets no event of its own.
                model_changed(out, access, "updated", id);
                return Json{{"data", model_json(db, *row, access, user.id)}};
              }));
  });

  router.add(Verb::post, "/api/card-models/clear-default", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    const auto environment_id = environment_param(c, body);
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                auto access = require_environment(db, user.id, environment_id, Level::edit);
                if (!is_staff(access.enterprise_role))
                  http::fail(Status::forbidden, "Somente proprietários e gestores definem o modelo padrão.");
                // The current default is found before clearing so the event can name it. With no
                // default, the call still succeeds but tells nothing.
                auto current = db.query_one("SELECT id FROM card_models WHERE environment_id = ? AND is_default = 1",
                                            {access.environment.id});
                db.exec("UPDATE card_models SET is_default = 0 WHERE environment_id = ?", {access.environment.id});
                if (current) model_changed(out, access, "updated", current->integer("id"));
                return Json{{"success", true}};
              }));
  });

  router.add(Verb::get, "/api/card-models/:id/edit-card", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = parse_id(c.param("id"), "id");
    return ok(c, read(ctx, [&](db::Connection& db) {
                // Opening the editor card requires edit level and may_manage, as changing and
                // deleting do. Reading and applying need only view.
                auto [model, access] = require_model(db, user.id, id, Level::edit);
                if (!may_manage(access, user.id, model))
                  http::fail(Status::forbidden, "Você não pode editar este modelo.");
                return Json{{"data", card_json(db, model.integer("card_id"), user.id)}};
              }));
  });

  // A recurrence's settings: a template's, kept on the template and read back with the template
  // list, or a task's, kept on the card. A task on a board recurs into a column of one of the
  // boards holding it; a private task recurs with no board; a subtask does not recur.
  router.add(Verb::put, "/api/card/recurrent/config", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    // An empty or "model" card_type takes the template path; only "card" selects a task.
    const auto card_type = fields.text("card_type", true, 8);
    if (!card_type.empty() && card_type != "model" && card_type != "card")
      fields.add("card_type", "Use card ou model.");
    const bool for_card = card_type == "card";
    // The bool argument makes the id required for its path: model_id for templates, card_id for
    // tasks. A task request without card_id is refused with 422 before any lookup.
    const auto model_id = fields.integer("model_id", !for_card);
    const auto card_id = fields.integer("card_id", for_card);
    const auto environment_id = fields.integer("environment_id", false);
    fields.check();
    if (for_card)
      return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                  auto card = require_card(db, Ref{*card_id, {}});
                  card_access(db, user.id, card, Level::edit);
                  // Subtasks are refused here, before any recurrence settings are read.
                  if (!card.is_null("parent_card_id"))
                    http::fail_validation(Json{{"card_id", {"Subtarefas não são recorrentes."}}});
                  Json info;
                  // A private card that no environment holds recurs with no board. Naming an
                  // environment or a non-null pipeline is a 422. recurrence_from gets 0 for the
                  // environment, which is then replaced by null.
                  if (card.integer("private") != 0 && card_environments(db, *card_id).empty()) {
                    if (environment_id || (body.contains("pipeline_id") && !body["pipeline_id"].is_null()))
                      http::fail_validation(Json{{"environment_id", {"Uma tarefa privada não está em um ambiente."}}});
                    info = recurrence_from(body, 0, user.id);
                    info["environment_id"] = nullptr;
                  } else {
                    // A task on a board needs both an environment where the caller can edit and a
                    // column. The card must have a pivot in that environment, and the column must
                    // belong to it.
                    if (!environment_id || !body.contains("pipeline_id") || body["pipeline_id"].is_null())
                      http::fail_validation(
                          Json{{"environment_id", {"A tarefa precisa de ambiente e pipeline para ser recorrente."}}});
                    auto target = require_environment(db, user.id, *environment_id, Level::edit);
                    if (!pivot_of(db, *card_id, target.environment.id))
                      http::fail_validation(Json{{"environment_id", {"A tarefa não está neste ambiente."}}});
                    info = recurrence_from(body, target.environment.id, user.id);
                    // The get cannot meet null, since the check above refused a null pipeline_id.
                    // visible_pipeline answers 404 for a column the caller cannot see.
                    auto column = visible_pipeline(db, user.id, info["pipeline_id"].get<std::int64_t>());
                    if (column.integer("environment_id") != target.environment.id)
                      http::fail_validation(Json{{"pipeline_id", {"A coluna é de outro ambiente."}}});
                  }
                  // The history's old value is "active" when the task already recurred, so a
                  // reconfiguration reads active → active.
                  const bool was = card.integer("recurrent") != 0;
                  db.exec(
                      "UPDATE cards SET recurrent = 1, recurrent_info = ?, updated_at = strftime('%Y-%m-%d "
                      "%H:%M:%S', 'now') WHERE id = ?",
                      {info.dump(), *card_id});
                  // card.updated is queued before the history entry; the tests expect the board to
                  // hear them in that order.
                  out.card_updated(db, *card_id, user.id);
                  out.history_appended(db, *card_id,
                                       append_history(db, *card_id, user.id, "recurrent", "recurrence",
                                                      was ? Json("active") : Json(nullptr), "active"));
                  return Json{{"data", card_json(db, *card_id, user.id)},
                              {"message", "Recorrência configurada com sucesso."}};
                }));
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                // Template path: the template's own environment is the one used, and
                // environment_id in the body is optional but must match it.
                auto [model, access] = require_model(db, user.id, *model_id, Level::edit);
                if (!may_manage(access, user.id, model))
                  http::fail(Status::forbidden, "Você não pode alterar este modelo.");
                if (environment_id && *environment_id != access.environment.id)
                  http::fail_validation(Json{{"environment_id", {"O modelo é de outro ambiente."}}});
                auto info = recurrence_from(body, access.environment.id, user.id);
                // A template's column is optional; when given, it must be visible and in the
                // template's environment.
                if (!info["pipeline_id"].is_null()) {
                  auto column = visible_pipeline(db, user.id, info["pipeline_id"].get<std::int64_t>());
                  if (column.integer("environment_id") != access.environment.id)
                    http::fail_validation(Json{{"pipeline_id", {"A coluna é de outro ambiente."}}});
                }
                // Only recurrent_info is written; model_json derives the template's recurrent flag
                // from it.
                db.exec("UPDATE card_models SET recurrent_info = ? WHERE id = ?", {info.dump(), *model_id});
                auto row = db.query_one("SELECT * FROM card_models WHERE id = ?", {*model_id});
                model_changed(out, access, "updated", *model_id);
                return Json{{"data", model_json(db, *row, access, user.id)},
                            {"message", "Recorrência configurada com sucesso."}};
              }));
  });

  // Ends a task's recurrence: no more tasks are made from it; those already made stay.
  router.add(Verb::put, "/api/card/:id/recurrent/disable", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = parse_id(c.param("id"), "id");
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto card_type = fields.text("card_type", false, 8);
    // Only task recurrence can be disabled here; "model" is refused, while a missing card_type is
    // allowed.
    if (!card_type.empty() && card_type != "card") fields.add("card_type", "Somente a recorrência de tarefas.");
    fields.check();
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                auto card = require_card(db, Ref{id, {}});
                card_access(db, user.id, card, Level::edit);
                // A task with nothing to clear gets no update, event or history entry, but the
                // reply is still 200 with the card.
                if (card.integer("recurrent") != 0 || !card.is_null("recurrent_info")) {
                  db.exec(
                      "UPDATE cards SET recurrent = 0, recurrent_info = NULL, updated_at = strftime('%Y-%m-%d "
                      "%H:%M:%S', 'now') WHERE id = ?",
                      {id});
                  out.card_updated(db, id, user.id);
                  out.history_appended(db, id,
                                       append_history(db, id, user.id, "recurrent", "recurrence", "active", nullptr));
                }
                return Json{{"data", card_json(db, id, user.id)}, {"message", "Recorrência desativada."}};
              }));
  });

  router.add(Verb::delete_, "/api/card-models/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = parse_id(c.param("id"), "id");
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                auto [model, access] = require_model(db, user.id, id, Level::edit);
                if (!may_manage(access, user.id, model))
                  http::fail(Status::forbidden, "Você não pode excluir este modelo.");
                // the editor card goes with it (its values, labels and assignees cascade)
                db.exec("DELETE FROM card_models WHERE id = ?", {id});
                db.exec("DELETE FROM cards WHERE id = ?", {model.integer("card_id")});
                model_changed(out, access, "deleted", id);
                return Json{{"success", true}, {"message", "Modelo excluído"}};
              }));
  });

  // A new task from the template in a column of the target environment (its first column when
  // none is named): the template's environment must be visible, the target editable.
  router.add(Verb::post, "/api/card-models/:id/apply", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = parse_id(c.param("id"), "id");
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto environment_id = fields.integer("environment_id");
    const auto pipeline_id = fields.integer("pipeline_id", false);
    fields.check();
    return ok(c,
              change(ctx, c,
                     [&](db::Connection& db, Outbox& out) {
                       // The template's environment only needs to be visible (view), while the
                       // target needs edit. A caller who cannot see the template gets 404 even if
                       // they can edit the target.
                       auto [model, source] = require_model(db, user.id, id, Level::view);
                       auto target = require_environment(db, user.id, *environment_id, Level::edit);
                       std::int64_t column = 0;
                       // A named column must be visible and belong to the target: a hidden column
                       // gives 404 from visible_pipeline, another environment's column gives 422.
                       // Without one, the first column pipelines_of returns is used.
                       if (pipeline_id) {
                         auto pipeline = visible_pipeline(db, user.id, *pipeline_id);
                         if (pipeline.integer("environment_id") != target.environment.id)
                           http::fail_validation(Json{{"pipeline_id", {"Coluna não encontrada neste ambiente."}}});
                         column = *pipeline_id;
                       } else {
                         const auto columns = pipelines_of(db, target.environment.id);
                         if (columns.empty())
                           http::fail_validation(Json{{"pipeline_id", {"O ambiente não tem colunas."}}});
                         column = columns.front().integer("id");
                       }
                       NewCard card;
                       card.enterprise_id = target.environment.enterprise_id;
                       card.environment_id = target.environment.id;
                       card.pipeline_id = column;
                       card.user_id = user.id;
                       // The new task is created with top set, which is also passed through in the
                       // card.created event.
                       card.top = true;
                       // Labels, field values and assignees come along only when the target is the
                       // template's own environment. The outbox and target access let clone_card
                       // tell the target's channel about the new card.
                       const auto created = clone_card(db, model.integer("card_id"), card,
                                                       target.environment.id == source.environment.id, &out, &target);
                       return Json{{"data", {{"cards", Json::array({card_json(db, created, user.id)})}}},
                                   {"message", "Tarefa criada a partir do modelo"}};
                     }),
              Status::created);
  });
}

}  // namespace kvor::modules::workspace
