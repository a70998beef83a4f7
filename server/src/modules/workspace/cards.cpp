// Cards: create, read, update, trash, the move between and within columns, and column pages.
#include "http/dates.hpp"
#include "modules/enterprises/store.hpp"
#include "modules/workspace/card_details.hpp"
#include "modules/workspace/common.hpp"
#include "modules/workspace/routes.hpp"

namespace kvor::modules::workspace {

// Finds the card's placements in card_pivots, walking up parent_card_id when it has none; a card
// with no placements and no placed ancestor falls back to its card_models row. It then picks the
// environment where the caller's level is highest. Example: subtask A and its parent B have no
// pivots, and B's parent C is placed in environments 5 and 7. The walk reads A, then B, then C and
// collects [5, 7].
Access card_access(db::Connection& db, std::int64_t user_id, const db::Row& card, Level wanted) {
  // The card's placements; a subtask without any belongs where its nearest placed ancestor does.
  std::vector<std::int64_t> environments;
  std::int64_t current = card.integer("id");
  // The depth cap of 32 ends a parent chain that loops or runs very deep, leaving the list empty.
  for (int depth = 0; depth < 32 && environments.empty(); ++depth) {
    // default_environment DESC puts the default placement first, so it wins any tie in the level
    // comparison below.
    for (const auto& row :
         db.query("SELECT environment_id FROM card_pivots WHERE card_id = ? ORDER BY default_environment DESC, id",
                  {current}))
      environments.push_back(row.integer("environment_id"));
    if (!environments.empty()) break;
    auto parent = db.query_one("SELECT parent_card_id FROM cards WHERE id = ?", {current});
    // A missing row or a null parent ends the walk with no placements found.
    if (!parent || parent->is_null("parent_card_id")) break;
    current = parent->integer("parent_card_id");
  }
  // A template's editor card is on no board: it belongs to the template's environment.
  if (environments.empty())
    if (auto model = db.query_one("SELECT environment_id FROM card_models WHERE card_id = ?", {card.integer("id")}))
      environments.push_back(model->integer("environment_id"));
  // best stays empty unless some environment gives more than Level::none.
  std::optional<std::int64_t> best;
  Level best_level = Level::none;
  for (auto env : environments) {
    const auto level = level_in(db, user_id, env);
    // Strict > keeps the earlier environment on a tie. Levels [view, edit] pick the second; [edit,
    // edit] keep the first, the default placement.
    if (level > best_level) {
      best_level = level;
      best = env;
    }
  }
  // No reachable environment: the caller must at least belong to the card's enterprise, or the
  // request fails as forbidden.
  if (!best) {
    const auto role = enterprises::role_in(db, user_id, card.integer("enterprise_id"));
    if (!role) http::fail(Status::forbidden, "Você não tem acesso a esta tarefa.");
    // For a private task the Access carries environment id 0 and empty strings, the enterprise's
    // id, and the level that level_of gives this user.
    if (auto task = private_task(db, card.integer("id"))) {
      // A private task on no board: its creator and assignees, each by their role.
      Access access{{0, "", task->enterprise_id, ""}, task->level_of(user_id), *role};
      // A member of the enterprise with no part in the task gets not_found, so the task's
      // existence is not revealed.
      if (access.level == Level::none) http::fail(Status::not_found, "Tarefa não encontrada.");
      require_level(access, wanted);
      return access;
    }
    // An enterprise member whose card is neither visible through an environment nor a private
    // task.
    http::fail(Status::forbidden, "Você não tem acesso ao ambiente desta tarefa.");
  }
  auto access = require_environment(db, user_id, *best);
  // An environment can be reachable while this card is still hidden inside it; that case also
  // answers not_found.
  if (!may_see_card(db, access, user_id, card.integer("id"))) http::fail(Status::not_found, "Tarefa não encontrada.");
  // The level is checked after visibility, so a hidden card reports not found rather than a
  // missing permission.
  require_level(access, wanted);
  return access;
}

// Fetches a column and answers not_found both when it is missing and when the caller cannot see
// its environment, so the two cases look alike.
db::Row visible_pipeline(db::Connection& db, std::int64_t user_id, std::int64_t pipeline_id) {
  auto row = find_pipeline(db, pipeline_id);
  if (!row || !sees_environment(db, user_id, row->integer("environment_id")))
    http::fail(Status::not_found, "Coluna não encontrada.");
  return std::move(*row);
}

/// A parent for the card: positive, visible and editable by the caller, in the same
/// enterprise, and not the card itself or one of its descendants.
std::int64_t check_parent(db::Connection& db, std::int64_t user_id, std::int64_t parent_id, std::int64_t enterprise_id,
                          std::optional<std::int64_t> card_id) {
  // Deleted cards are excluded, and a parent from another enterprise gets the same message as a
  // missing one.
  auto parent = db.query_one("SELECT * FROM cards WHERE id = ? AND deleted_at IS NULL", {parent_id});
  if (!parent || parent->integer("enterprise_id") != enterprise_id)
    http::fail_validation(Json{{"parent_card_id", {"Tarefa pai não encontrada."}}});
  // Throws unless the caller may edit the parent; the returned Access is not needed.
  card_access(db, user_id, *parent, Level::edit);
  // Only updates pass card_id; a card being created has no descendants, so no cycle is possible.
  if (card_id) {
    std::int64_t current = parent_id;
    // Walks up from the proposed parent; reaching the card means the parent is the card or one of
    // its descendants. Example: card 10 has child 11 and grandchild 12. Making 12 the parent of 10
    // reads 12, then 11, then 10, and fails. The bound of 1000 ends a looping chain.
    for (int depth = 0; depth < 1000; ++depth) {
      if (current == *card_id)
        http::fail_validation(
            Json{{"parent_card_id", {"Uma tarefa não pode ficar abaixo dela mesma ou de uma subtarefa sua."}}});
      auto up = db.query_one("SELECT parent_card_id FROM cards WHERE id = ?", {current});
      if (!up || up->is_null("parent_card_id")) break;
      current = up->integer("parent_card_id");
    }
  }
  return parent_id;
}

namespace {

/// A date ("yyyy-MM-dd") or date-time field; stored as "yyyy-MM-dd" or "yyyy-MM-dd HH:mm:ss".
std::optional<std::string> date_field(Fields& fields, const Json& body, std::string_view name, bool with_time) {
  auto it = body.find(name);
  // Absent, null and empty string all give nullopt with no error; for updates this clears the
  // field.
  if (it == body.end() || it->is_null() || (it->is_string() && it->get<std::string>().empty())) return std::nullopt;
  auto value = fields.text(name, false, 25);
  // If text() already recorded an error here, such as a wrong type or more than 25 characters, no
  // second message is added.
  if (fields.has(name)) return std::nullopt;
  // A date-time field also accepts a bare day, padded to midnight: "yyyy-MM-dd" becomes
  // "yyyy-MM-dd 00:00:00".
  if (auto day = http::parse_day(value)) return with_time ? *day + " 00:00:00" : *day;
  // Only date-time fields try the full form, so a plain date field given a time is rejected.
  if (with_time)
    if (auto moment = http::parse_day_time(value)) return moment;
  fields.add(name, with_time ? "Data inválida; use aaaa-mm-dd hh:mm:ss." : "Data inválida; use aaaa-mm-dd.");
  return std::nullopt;
}

// Absent or null gives an empty list with no error. Elements may be positive integers or objects
// with an integer "id"; duplicates are kept.
std::vector<std::int64_t> id_array(Fields& fields, const Json& body, std::string_view name) {
  std::vector<std::int64_t> ids;
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return ids;
  // More than 100 entries is refused as a whole.
  if (!it->is_array() || it->size() > 100) {
    fields.add(name, "Informe uma lista de identificadores.");
    return ids;
  }
  for (const auto& value : *it) {
    if (value.is_number_integer() && value.get<std::int64_t>() > 0)
      ids.push_back(value.get<std::int64_t>());
    else if (value.is_object() && value.contains("id") && value["id"].is_number_integer())
      ids.push_back(value["id"].get<std::int64_t>());
    else {
      // One bad element discards the whole list, so a partly valid list is never used.
      fields.add(name, "Informe uma lista de identificadores.");
      return {};
    }
  }
  return ids;
}

// Every id must hold a role in the enterprise. The first outsider records an error and calls
// fields.check() at once, inside the change, before any card is written.
void check_responsables(db::Connection& db, Fields& fields, std::int64_t enterprise_id,
                        const std::vector<std::int64_t>& ids) {
  for (auto id : ids)
    if (!enterprises::role_in(db, id, enterprise_id)) {
      fields.add("responsables", "Responsável fora da empresa.");
      fields.check();
    }
}

// Builds one move in several shapes at once: nested from/to objects, flat old/new pipeline ids,
// and pipeline_id, all naming the same two columns. position is the place the move helpers
// returned.
Json moved_payload(const db::Row& pivot, std::int64_t from, std::int64_t to, std::int64_t position, const Json& card) {
  return Json{{"card_id", pivot.integer("card_id")},
              {"card_pivot_id", pivot.integer("id")},
              {"from", {{"pipeline_id", from}}},
              {"to", {{"pipeline_id", to}, {"position", position}}},
              {"old_pipeline_id", from},
              {"new_pipeline_id", to},
              {"pipeline_id", to},
              {"card", shared_card(card)}};
}

}  // namespace

// The handlers capture ctx by reference, so it must outlive the router.
void register_card_routes(http::Router& router, app::ServerContext& ctx) {
  router.add(Verb::get, "/api/pipeline/cards/:pipelineId", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto pipeline_id = parse_id(c.param("pipelineId"), "pipelineId");
    // nextPage, when present, is read in place of page.
    auto page_param = http::query_param(c.query, "nextPage") ? "nextPage" : "page";
    auto query = read_page_query(c.query, page_param, 10);
    // An empty after value is ignored, and the page query keeps no cursor.
    if (auto after = http::query_param(c.query, "after"); after && !after->empty()) read_cursor(query, *after);
    return ok(c, read(ctx, [&](db::Connection& db) {
                auto pipeline = find_pipeline(db, pipeline_id);
                if (!pipeline) http::fail(Status::not_found, "Coluna não encontrada.");
                auto access = require_environment(db, user.id, pipeline->integer("environment_id"));
                // The column's environment must be reachable for the caller. The page comes back
                // with the environment's current event_seq.
                Json page = column_page(db, access, user.id, pipeline_id, query);
                return Json{{"card_pivot", page},
                            {"pipeline_id", pipeline_id},
                            {"event_seq", event_seq(db, access.environment.id)}};
              }));
  });

  router.add(Verb::put, "/api/card/order", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto pipeline_id = fields.integer("pipeline_id");
    const auto given = [&](const char* name) { return body.contains(name) && !body[name].is_null(); };
    // to_position is required only when the request names neither neighbour.
    const auto position = fields.integer("to_position", !given("after_card_id") && !given("before_card_id"));
    const auto pivot_id = fields.integer("card_pivots_id");
    if (position && *position < 0) fields.add("to_position", "A posição não pode ser negativa.");
    // The cards the user saw on either side of the drop; they place the card in the whole
    // column, including cards the user does not see (to_position then only serves old callers).
    const auto after_card = fields.integer("after_card_id", false);
    const auto before_card = fields.integer("before_card_id", false);
    // All parse errors are reported together before any database work.
    fields.check();
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                // The placement comes from card_pivots_id. The environment is the pivot's, then
                // come visibility and the edit level, in that order, as in card_access.
                auto pivot = find_pivot(db, *pivot_id);
                if (!pivot) http::fail(Status::not_found, "Tarefa não encontrada.");
                auto card = require_card(db, Ref{pivot->integer("card_id"), {}});
                auto access = require_environment(db, user.id, pivot->integer("environment_id"));
                if (!may_see_card(db, access, user.id, card.integer("id")))
                  http::fail(Status::not_found, "Tarefa não encontrada.");
                require_level(access, Level::edit);
                auto destination = visible_pipeline(db, user.id, *pipeline_id);
                // A move never crosses environments; the destination column must belong to the
                // pivot's environment.
                if (destination.integer("environment_id") != access.environment.id)
                  http::fail_validation(Json{{"pipeline_id", {"A coluna é de outro ambiente."}}});
                // A pivot with no column counts as starting in the destination, so it gets no
                // history entry below.
                const auto from = pivot->is_null("pipeline_id") ? *pipeline_id : pivot->integer("pipeline_id");
                // A neighbour counts only while it is a positioned card of the destination column,
                // other than this one. One that has moved away meanwhile (another window's move, or
                // this window's earlier move that the server refused) is passed over, so the drop
                // still lands beside the other neighbour, at to_position, or at the column's end.
                const auto neighbour = [&](const std::optional<std::int64_t>& card_id) -> std::optional<std::int64_t> {
                  if (!card_id) return std::nullopt;
                  auto row = db.query_one(
                      "SELECT p.id FROM card_pivots p JOIN cards c ON c.id = p.card_id WHERE p.card_id = ? AND "
                      "p.pipeline_id = ? AND p.sort_card IS NOT NULL AND c.deleted_at IS NULL",
                      {*card_id, *pipeline_id});
                  // Naming the moving card itself as a neighbour is treated like no neighbour.
                  if (!row || row->integer("id") == *pivot_id) return std::nullopt;
                  return row->integer("id");
                };
                const auto after = neighbour(after_card);
                const auto before = neighbour(before_card);
                // Counts the column's other positioned pivots, which is the slot after the last
                // one. Example: four others give 4. It runs only when no position or surviving
                // neighbour is given.
                const auto end = [&] {
                  return db
                      .query_one(
                          "SELECT COUNT(*) AS n FROM card_pivots WHERE pipeline_id = ? AND sort_card IS NOT "
                          "NULL AND id != ?",
                          {*pipeline_id, *pivot_id})
                      ->integer("n");
                };
                // Either surviving neighbour places the card with move_beside, and to_position is
                // then ignored. Otherwise the card goes to to_position or the end. at is the
                // position actually used.
                const auto at = after || before ? move_beside(db, *pivot_id, *pipeline_id, after, before)
                                                : move(db, *pivot_id, *pipeline_id, position ? *position : end());
                // Only the default placement mirrors its column into cards.pipeline_id.
                if (pivot->integer("default_environment") != 0)
                  db.exec("UPDATE cards SET pipeline_id = ? WHERE id = ?", {*pipeline_id, card.integer("id")});
                db.exec("UPDATE cards SET updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?",
                        {card.integer("id")});
                const auto json = card_json(db, card.integer("id"), user.id);
                // The pivot is read again so the event and answer carry its new ordering.
                const auto moved = find_pivot(db, *pivot_id);
                out.card_event(db, access.environment, card.integer("id"), "card.moved",
                               moved_payload(*moved, from, *pipeline_id, at, json));
                // A move within one column changes no history.
                if (from != *pipeline_id)
                  out.history_appended(
                      db, card.integer("id"),
                      append_history(db, card.integer("id"), user.id, "move", "pipeline", from, *pipeline_id));
                return Json{{"card", json}, {"card_pivot", item_json(*moved, json)}, {"position", at}};
              }));
  });

  router.add(Verb::post, "/api/card", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    NewCard card;
    // Every field is optional here; empty description, annotation or priority stay unset rather
    // than empty strings.
    card.user_id = user.id;  // the creator is the signed-in user, whatever user_id the body names
    card.title = fields.text("title", false, 500);
    if (auto d = fields.text("description", false, 20000); !d.empty()) card.description = d;
    if (auto a = fields.text("annotation", false, 20000); !a.empty()) card.annotation = a;
    if (auto p = fields.text("priority", false, 32); !p.empty()) card.priority = p;
    card.due_date = date_field(fields, body, "due_date", true);
    card.date = date_field(fields, body, "date", false);
    // With no date given, date is the day part of due_date: "yyyy-MM-dd HH:mm:ss" gives its first
    // ten characters.
    if (!card.date && card.due_date) card.date = card.due_date->substr(0, 10);
    const auto environment_id = fields.integer("environment_id");
    const auto pipeline_id = fields.integer("pipeline_id", false);
    const auto parent_id = fields.integer("parent_card_id", false);
    // 0 or a negative parent id is rejected before the database is touched.
    if (parent_id && *parent_id <= 0) fields.add("parent_card_id", "Identificador inválido.");
    card.top = flag(fields, body, "top").value_or(false);
    card.is_private = flag(fields, body, "private").value_or(false);
    card.checklist = flag(fields, body, "checklist").value_or(false);
    const auto responsables = id_array(fields, body, "responsables");
    const auto labels = id_array(fields, body, "label_card_ids");
    // Sizes only the first column page in the answer. Absent gives 20, 0 gives 1, 500 gives 100.
    const auto list_per_page = std::clamp<std::int64_t>(fields.integer("list_per_page", false).value_or(20), 1, 100);
    // A card needs a column or a parent. An invalid parent_card_id already has its own error, so
    // pipeline_id gets no second one.
    if (!pipeline_id && !parent_id && !fields.has("parent_card_id"))
      fields.add("pipeline_id", "O campo é obrigatório.");
    fields.check();
    return ok(
        c,
        change(
            ctx, c,
            [&](db::Connection& db, Outbox& out) {
              // Creating needs the edit level in the named environment.
              auto access = require_environment(db, user.id, *environment_id, Level::edit);
              same_enterprise(fields, body, access);
              // Enterprise and environment come from the access, not from the body.
              card.enterprise_id = access.environment.enterprise_id;
              card.environment_id = access.environment.id;
              if (pipeline_id) {
                // The column must be visible and belong to this same environment.
                auto pipeline = visible_pipeline(db, user.id, *pipeline_id);
                if (pipeline.integer("environment_id") != access.environment.id)
                  http::fail_validation(Json{{"pipeline_id", {"Coluna não encontrada neste ambiente."}}});
                card.pipeline_id = *pipeline_id;
              }
              if (parent_id)
                card.parent_card_id = check_parent(db, user.id, *parent_id, card.enterprise_id, std::nullopt);
              check_responsables(db, fields, card.enterprise_id, responsables);
              check_assignee_limit(db, card.enterprise_id, 0, static_cast<std::int64_t>(responsables.size()));
              const auto created = create_card(db, card);
              // INSERT OR IGNORE absorbs duplicate ids that id_array let through.
              for (auto id : responsables)
                db.exec("INSERT OR IGNORE INTO responsables (card_id, user_id) VALUES (?, ?)", {created.card_id, id});
              for (auto id : labels) {
                auto label = db.query_one("SELECT environment_id FROM label_cards WHERE id = ?", {id});
                // A missing label and one in an environment the caller cannot see both answer
                // not_found; a visible label elsewhere is a validation error.
                if (!label || !sees_environment(db, user.id, label->integer("environment_id")))
                  http::fail(Status::not_found, "Etiqueta não encontrada.");
                if (label->integer("environment_id") != access.environment.id)
                  http::fail_validation(Json{{"label_card_ids", {"Etiqueta de outro ambiente."}}});
                db.exec("INSERT OR IGNORE INTO label_card_active (label_card_id, card_id) VALUES (?, ?)",
                        {id, created.card_id});
              }
              // The creation history has a null old value and the title as the new one.
              append_history(db, created.card_id, user.id, "created", "card", nullptr, card.title);
              const auto json = card_json(db, created.card_id, user.id);
              // Pivot fields stay null unless create_card placed the card, which it signals with a
              // nonzero pivot_id.
              Json answer{
                  {"card", json}, {"card_id", created.card_id}, {"card_pivot_id", nullptr}, {"pipeline_data", nullptr}};
              Json event{{"pipeline_id", card.pipeline_id ? Json(*card.pipeline_id) : Json(nullptr)},
                         {"card", shared_card(json)},
                         {"card_id", created.card_id},
                         {"top", card.top}};
              if (created.pivot_id != 0) {
                const auto pivot = find_pivot(db, created.pivot_id);
                answer["card_pivot_id"] = created.pivot_id;
                answer["card_pivot"] = item_json(*pivot, json);
                // A default PageQuery asks for the first page, with list_per_page entries.
                PageQuery first;
                first.per_page = list_per_page;
                answer["pipeline_data"] = {{"card_pivot", column_page(db, access, user.id, *card.pipeline_id, first)}};
                event["card_pivot_id"] = created.pivot_id;
                event["sort_card"] = created.position;
                event["position"] = created.position;
              }
              // A child of a private task stays with the task's people; any other card is told
              // on its board.
              auto task =
                  card.parent_card_id && created.pivot_id == 0 ? private_task(db, *card.parent_card_id) : std::nullopt;
              if (task)
                out.private_task_event(*task, "private_card.child_created",
                                       Json{{"parent_card_id", *card.parent_card_id},
                                            {"card_id", created.card_id},
                                            {"card", shared_card(json)}});
              else
                out.card_event(db, access.environment, created.card_id, "card.created", event);
              return answer;
            }),
        Status::created);
  });

  router.add(Verb::get, "/api/card/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = parse_ref(c.param("id"), "id");
    return ok(c, read(ctx, [&](db::Connection& db) {
                auto card = require_card(db, ref);
                // Reading needs only the view level. card_access throws on failure, so its result
                // is not kept.
                card_access(db, user.id, card, Level::view);
                return Json{{"card", card_json(db, card.integer("id"), user.id)}};
              }));
  });

  router.add(Verb::put, "/api/card/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = parse_ref(c.param("id"), "id");
    const Json body = http::json_body(c);
    Fields fields(body);
    // Only the fields present change. user_id names the editor and is never stored: the
    // creator of a card stays who created it.
    struct Text {
      const char* name;
      std::size_t max;
    };
    std::vector<std::pair<std::string, Json>> changes;
    // Each entry pairs a cards column with its maximum length; this list is the only source of
    // column names for the SQL below.
    for (const auto& [name, max] : {Text{"title", 500}, Text{"description", 20000}, Text{"annotation", 20000},
                                    Text{"email", 254}, Text{"phone", 40}, Text{"name", 200}, Text{"priority", 32}}) {
      // An absent key leaves the column untouched.
      if (!body.contains(name)) continue;
      auto value = fields.text(name, false, max);
      // Only a non-empty email is checked, so an empty one clears it.
      if (std::string_view{name} == "email" && !value.empty() && !http::plausible_email(value))
        fields.add(name, "E-mail inválido.");
      // The phone is stored as its digits. It is skipped if text() already failed. Invalid input
      // records an error and stores nothing.
      if (std::string_view{name} == "phone" && !fields.has(name)) {
        auto digits = phone_digits(value);
        if (!digits) fields.add(name, "Telefone inválido: informe de 10 a 15 dígitos.");
        value = digits.value_or("");
      }
      // A cleared priority (or contact field) is stored as null.
      changes.emplace_back(name, value.empty() && std::string_view{name} != "title" ? Json(nullptr) : Json(value));
    }
    // mentions must be an array of at most 100 integers or objects.
    if (auto m = body.find("mentions"); m != body.end() && !m->is_null()) {
      if (!m->is_array() || m->size() > 100 ||
          !std::all_of(m->begin(), m->end(), [](const Json& v) { return v.is_number_integer() || v.is_object(); }))
        fields.add("mentions", "Informe uma lista de pessoas.");
    }
    // progress is handled as a date-time field like the due and conclusion dates.
    for (const auto& [name, with_time] : {std::pair{"due_date", true}, std::pair{"date", false},
                                          std::pair{"date_conclusion", true}, std::pair{"progress", true}}) {
      if (!body.contains(name)) continue;
      auto value = date_field(fields, body, name, with_time);
      // null or an empty string clears the column.
      changes.emplace_back(name, value ? Json(*value) : Json(nullptr));
    }
    // Separates an absent key (parent left alone) from null (card detached). {"parent_card_id":
    // null} leaves parent empty and writes NULL.
    const bool has_parent = body.contains("parent_card_id");
    const auto parent_id = fields.integer("parent_card_id", false);
    if (parent_id && *parent_id <= 0) fields.add("parent_card_id", "Identificador inválido.");
    fields.check();
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                auto card = require_card(db, ref);
                // Editing needs the edit level; the same check decides visibility.
                card_access(db, user.id, card, Level::edit);
                const auto id = card.integer("id");
                std::vector<Json> entries;
                for (const auto& [name, value] : changes) {
                  const auto before = card.optional_text(name);
                  // Null matches only a missing value; text matches by equality. Example: "alta"
                  // sent over "alta" writes no history, but the UPDATE still runs.
                  const bool same = value.is_null() ? !before : before && *before == value.get<std::string>();
                  if (!same)
                    entries.push_back(
                        append_history(db, id, user.id, "update", name, before ? Json(*before) : Json(nullptr), value));
                  // The column name comes from the fixed list above, never from the request.
                  const std::string sql = "UPDATE cards SET " + name + " = ? WHERE id = ?";
                  if (value.is_null())
                    db.exec(sql, {nullptr, id});
                  else
                    db.exec(sql, {value.get<std::string>(), id});
                  // status_changed_at is stamped whenever either field is in the request, even if
                  // its value did not change.
                  if (name == "date_conclusion" || name == "progress")
                    db.exec("UPDATE cards SET status_changed_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?",
                            {id});
                }
                if (has_parent) {
                  std::optional<std::int64_t> parent;
                  // Passing the card's id makes check_parent refuse the card itself or a
                  // descendant as its parent.
                  if (parent_id) parent = check_parent(db, user.id, *parent_id, card.integer("enterprise_id"), id);
                  db.exec("UPDATE cards SET parent_card_id = ? WHERE id = ?", {parent, id});
                }
                db.exec("UPDATE cards SET updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?", {id});
                // Events go out after all writes: the card update first, then one per history
                // entry.
                out.card_updated(db, id, user.id);
                for (const auto& entry : entries) out.history_appended(db, id, entry);
                return Json{{"card", card_json(db, id, user.id)}};
              }));
  });

  router.add(Verb::delete_, "/api/card/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = parse_ref(c.param("id"), "id");
    // Both values of destroy send the card to the trash with its data kept, so that it can
    // be restored whole.
    return ok(
        c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
          auto card = require_card(db, ref);
          card_access(db, user.id, card, Level::edit);
          const auto id = card.integer("id");
          // Each placement, with its environment's data, is read before any is removed, so every
          // environment that showed the card hears of the deletion.
          const auto pivots = db.query(
              "SELECT p.id, p.environment_id, p.pipeline_id, e.enterprise_id, e.uuid, e.name FROM card_pivots p JOIN "
              "environments e ON e.id = p.environment_id WHERE p.card_id = ?",
              {id});
          for (const auto& pivot : pivots) {
            const Environment env{pivot.integer("environment_id"), pivot.text("uuid"), pivot.integer("enterprise_id"),
                                  pivot.text("name")};
            out.card_event(
                db, env, id, "card.deleted",
                Json{{"card_id", id},
                     {"card_pivot_id", pivot.integer("id")},
                     {"pipeline_id", pivot.is_null("pipeline_id") ? Json(nullptr) : Json(pivot.integer("pipeline_id"))},
                     {"parent_card_id",
                      card.is_null("parent_card_id") ? Json(nullptr) : Json(card.integer("parent_card_id"))}});
            // Each placement is removed after its event has been built from the row already read.
            unplace(db, pivot.integer("id"));
          }
          // A card on no board: a subtask (its parent's boards hear of it) or a private task.
          if (pivots.empty())
            out.card_everywhere(
                db, id, "card.deleted",
                Json{{"card_id", id},
                     {"pipeline_id", nullptr},
                     {"parent_card_id",
                      card.is_null("parent_card_id") ? Json(nullptr) : Json(card.integer("parent_card_id"))}});
          // A soft delete: the row stays with deleted_at set, which check_parent and the move
          // neighbour lookup filter out.
          db.exec(
              "UPDATE cards SET deleted_at = strftime('%Y-%m-%d %H:%M:%S', 'now'), updated_at = "
              "strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?",
              {id});
          return Json{{"success", true}, {"card_id", id}};
        }));
  });
}

}  // namespace kvor::modules::workspace
