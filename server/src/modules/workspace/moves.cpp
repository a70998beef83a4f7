// Moving a card to another environment or under another task, private tasks, a card's
// history, label changes that touch many cards, and the background clear of an environment.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "http/dates.hpp"
#include "modules/enterprises/store.hpp"
#include "modules/workspace/common.hpp"
#include "modules/workspace/routes.hpp"

namespace kvor::modules::workspace {

namespace {

/// One worker thread running queued jobs in order. Jobs still queued when it is destroyed
/// are dropped; the one running is finished first.
class Jobs {
 public:
  Jobs() : worker_([this] { run(); }) {}
  // Sets stopping_ under the lock so the worker's wait predicate sees it, wakes it, then joins;
  // run checks stopping_ before taking a job, so anything still queued is abandoned while a job in
  // progress completes before join returns.
  ~Jobs() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;

  // Queues under the lock and notifies after releasing it; the job runs later on the worker
  // thread, so whatever it captures by reference must still be alive then.
  void add(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        // The predicate also covers spurious wakeups and a notify sent before the wait began.
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs with the lock released so add can queue meanwhile; an exception leaving a job ends
      // the thread function, which reaches std::terminate, so jobs must catch their own errors.
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread worker_;  // last: starts once the rest is ready
};

// Precondition: the environment row exists, since the query_one result is dereferenced directly;
// callers pass ids read from existing placements.
Environment environment_of(db::Connection& db, std::int64_t id) {
  auto row = db.query_one("SELECT id, uuid, enterprise_id, name FROM environments WHERE id = ?", {id});
  return Environment{row->integer("id"), row->text("uuid"), row->integer("enterprise_id"), row->text("name")};
}

// A placement without a column has a NULL pipeline_id, which becomes JSON null rather than an
// integer.
Json nullable_id(const db::Row& row, std::string_view column) {
  return row.is_null(column) ? Json(nullptr) : Json(row.integer(column));
}

/// Tells the windows holding a parent task that its subtasks changed: card.created for the
/// child (whose parent_card_id makes the receiver refresh the parent's lists instead of
/// placing it on the board).
void child_changed(db::Connection& db, Outbox& out, std::int64_t parent_id, std::int64_t child_id,
                   std::int64_t viewer_id) {
  // The child is rendered once for the viewer and shared by every event below.
  const auto card = card_json(db, child_id, viewer_id);
  // A private parent is on no board, so one private-task event replaces the per-environment
  // events.
  if (auto task = private_task(db, parent_id)) {
    out.private_task_event(*task, "private_card.child_created",
                           Json{{"parent_card_id", parent_id}, {"card_id", child_id}, {"card", shared_card(card)}});
    return;
  }
  // One card.created per environment the parent is in, carrying the parent's column there, or null
  // when it has no placement in it.
  for (const auto& env : card_environments(db, parent_id)) {
    auto pivot = pivot_of(db, parent_id, env.id);
    out.card_event(db, env, child_id, "card.created",
                   Json{{"pipeline_id", pivot ? nullable_id(*pivot, "pipeline_id") : Json(nullptr)},
                        {"card_id", child_id},
                        {"card", shared_card(card)},
                        {"top", false}});
  }
}

/// card.deleted for a placement that leaves its environment's board (the card itself lives on).
void placement_left(db::Connection& db, Outbox& out, const db::Row& pivot, std::int64_t card_id, const Json& reason) {
  // payload.update merges the caller's reason (moved_to_environment_id or moved_under_card_id),
  // overwriting any same-named key.
  Json payload{{"card_id", card_id},
               {"card_pivot_id", pivot.integer("id")},
               {"pipeline_id", nullable_id(pivot, "pipeline_id")},
               {"parent_card_id", nullptr}};
  payload.update(reason);
  out.card_event(db, environment_of(db, pivot.integer("environment_id")), card_id, "card.deleted", payload);
}

// The part names the clear route accepts, and the set cleared when a request names none.
const std::set<std::string> kClearParts{"cards", "labels", "inputs", "pipelines"};

/// Clears the chosen parts of an environment in one transaction: its cards go to the trash
/// (a card also placed elsewhere only loses this placement), its labels and inputs are
/// deleted with their values, and its columns are deleted when no card is left in them.
void clear_environment(db::Connection& db, std::int64_t environment_id, const std::set<std::string>& parts) {
  // For each live card placed here, elsewhere counts its other placements: above zero only this
  // placement goes, otherwise the card is trashed.
  if (parts.contains("cards")) {
    for (const auto& pivot :
         db.query("SELECT p.id, p.card_id, (SELECT COUNT(*) FROM card_pivots o WHERE o.card_id = p.card_id AND o.id <> "
                  "p.id) "
                  "AS elsewhere, p.default_environment FROM card_pivots p JOIN cards c ON c.id = p.card_id WHERE "
                  "p.environment_id = ? AND c.deleted_at IS NULL",
                  {environment_id})) {
      unplace(db, pivot.integer("id"));
      if (pivot.integer("elsewhere") > 0) {
        db.exec("DELETE FROM card_pivots WHERE id = ?", {pivot.integer("id")});
        // A dropped home placement passes the home flag to the card's lowest-id remaining
        // placement; e.g. placements 5 (home, here), 8 and 12: 5 is deleted and 8 becomes home.
        if (pivot.integer("default_environment") != 0)
          db.exec(
              "UPDATE card_pivots SET default_environment = 1 WHERE id = (SELECT MIN(id) FROM card_pivots WHERE "
              "card_id = ?)",
              {pivot.integer("card_id")});
      } else {
        // The card's only placement stays; the card row is kept and just stamped deleted_at.
        db.exec(
            "UPDATE cards SET deleted_at = strftime('%Y-%m-%d %H:%M:%S', 'now'), updated_at = strftime('%Y-%m-%d "
            "%H:%M:%S', 'now') WHERE id = ?",
            {pivot.integer("card_id")});
      }
    }
  }
  if (parts.contains("labels")) {
    // Active label links are deleted before the labels, so none is left pointing at a removed
    // label.
    db.exec(
        "DELETE FROM label_card_active WHERE label_card_id IN (SELECT id FROM label_cards WHERE environment_id = ?)",
        {environment_id});
    db.exec("DELETE FROM label_cards WHERE environment_id = ?", {environment_id});
  }
  if (parts.contains("inputs")) {
    // Values and select options of each input go before the inputs themselves.
    db.exec("DELETE FROM content_inputs WHERE input_card_id IN (SELECT id FROM input_cards WHERE environment_id = ?)",
            {environment_id});
    db.exec("DELETE FROM option_selects WHERE input_card_id IN (SELECT id FROM input_cards WHERE environment_id = ?)",
            {environment_id});
    db.exec("DELETE FROM input_cards WHERE environment_id = ?", {environment_id});
  }
  if (parts.contains("pipelines")) {
    // Counts live cards still in a column here; cards cleared earlier in this call are already
    // stamped deleted or unplaced, so clearing cards together with pipelines passes.
    auto held = db.query_one(
        "SELECT COUNT(*) AS n FROM card_pivots p JOIN cards c ON c.id = p.card_id WHERE p.environment_id = ? AND "
        "p.pipeline_id IS NOT NULL AND c.deleted_at IS NULL",
        {environment_id});
    // The exception leaves the surrounding transaction and reaches the background job, which
    // reports its text as environment.clear-failed.
    if (held->integer("n") > 0)
      throw std::runtime_error("As colunas ainda têm tarefas; limpe as tarefas junto com as colunas.");
    // Placements of trashed cards still reference the columns, so their column and sort are nulled
    // before the columns are deleted.
    db.exec("UPDATE card_pivots SET pipeline_id = NULL, sort_card = NULL WHERE environment_id = ?", {environment_id});
    db.exec("DELETE FROM pipelines WHERE environment_id = ?", {environment_id});
  }
  db.exec("UPDATE environments SET updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?", {environment_id});
}

// Function-local static, empty unless set_clear_hook installed one; the clear job calls it before
// opening the database.
std::function<void(std::int64_t)>& clear_hook() {
  static std::function<void(std::int64_t)> hook;
  return hook;
}

}  // namespace

void set_clear_hook(std::function<void(std::int64_t)> hook) {
  clear_hook() = std::move(hook);
}

void register_move_routes(http::Router& router, app::ServerContext& ctx) {
  // A card (or a subtask, which then leaves its parent) to a column of another environment,
  // at the top. The data stays with the card, so copy_data and copy_files hold by nature.
  for (const auto* path : {"/api/card/move-environment", "/api/subtask/move-environment"}) {
    router.add(Verb::put, path, [&ctx](Context& c) {
      const auto user = auth::require_user(ctx, c);
      const Json body = http::json_body(c);
      Fields fields(body);
      const auto card_id = fields.integer("card_id");
      const auto pipeline_id = fields.integer("pipeline_id");
      const auto destination_id = fields.integer("destination_environment_id");
      // The board the move starts from, when the card sits in several environments.
      const auto origin_id = fields.integer("origin_environment_id", false);
      // options may only be absent, null or an object; its content is not read here.
      if (body.contains("options") && !body["options"].is_null() && !body["options"].is_object())
        fields.add("options", "Opções inválidas.");
      // Body errors are raised before the change opens any database work.
      fields.check();
      return ok(
          c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
            auto card = require_card(db, Ref{*card_id, {}});
            const auto id = card.integer("id");
            card_access(db, user.id, card, Level::edit);
            auto destination = require_environment(db, user.id, *destination_id, Level::edit);
            // A card never moves to an environment of another enterprise.
            if (destination.environment.enterprise_id != card.integer("enterprise_id"))
              http::fail(Status::forbidden, "O ambiente de destino é de outra empresa.");
            // The column must be visible to the user and belong to the destination, otherwise a
            // pipeline_id field error.
            auto column = visible_pipeline(db, user.id, *pipeline_id);
            if (column.integer("environment_id") != destination.environment.id)
              http::fail_validation(Json{{"pipeline_id", {"Coluna não encontrada no ambiente de destino."}}});

            // The placement that moves: the one on the origin board, else the one already
            // in the destination, else the card's home placement.
            std::optional<db::Row> pivot;
            // A given origin must hold a placement of the card; there is no fallback, the request
            // fails instead.
            if (origin_id) {
              require_environment(db, user.id, *origin_id);
              pivot = pivot_of(db, id, *origin_id);
              if (!pivot) http::fail_validation(Json{{"origin_environment_id", {"A tarefa não está neste ambiente."}}});
            }
            if (!pivot) pivot = pivot_of(db, id, destination.environment.id);
            // Fallback: the home placement first (default_environment DESC), then the lowest id; a
            // subtask may have none.
            if (!pivot)
              pivot = db.query_one(
                  "SELECT * FROM card_pivots WHERE card_id = ? ORDER BY default_environment DESC, id LIMIT 1", {id});
            std::int64_t from_environment = 0;  // 0: the card was on no board (a subtask)
            Json from_pipeline = nullptr;
            if (pivot) {
              from_environment = pivot->integer("environment_id");
              from_pipeline = nullable_id(*pivot, "pipeline_id");
              // Leaving a board needs edit access on that board too.
              require_environment(db, user.id, from_environment, Level::edit);
            }
            // 0: the card is not a subtask.
            const std::int64_t old_parent = card.is_null("parent_card_id") ? 0 : card.integer("parent_card_id");
            const bool same_board = from_environment == destination.environment.id;

            std::int64_t moved_pivot = 0;
            // Another board: a placement already in the destination is reused and the leaving one
            // deleted, passing on the home flag; otherwise the leaving row itself is rewritten to
            // the destination with no column. Same board keeps the placement; no placement at all
            // gets a new home placement.
            if (pivot && !same_board) {
              // A placement already in the destination takes over; this one leaves.
              if (auto there = pivot_of(db, id, destination.environment.id)) {
                // The leave event is queued before the row changes, while pivot still holds its
                // old environment and column.
                placement_left(db, out, *pivot, id, Json{{"moved_to_environment_id", destination.environment.id}});
                unplace(db, pivot->integer("id"));
                db.exec("DELETE FROM card_pivots WHERE id = ?", {pivot->integer("id")});
                moved_pivot = there->integer("id");
                if (pivot->integer("default_environment") != 0)
                  db.exec("UPDATE card_pivots SET default_environment = 1 WHERE id = ?", {moved_pivot});
              } else {
                placement_left(db, out, *pivot, id, Json{{"moved_to_environment_id", destination.environment.id}});
                unplace(db, pivot->integer("id"));
                db.exec("UPDATE card_pivots SET environment_id = ?, pipeline_id = NULL, sort_card = NULL WHERE id = ?",
                        {destination.environment.id, pivot->integer("id")});
                moved_pivot = pivot->integer("id");
              }
            } else if (pivot) {
              moved_pivot = pivot->integer("id");
            } else {
              db.exec(
                  "INSERT INTO card_pivots (card_id, environment_id, pipeline_id, sort_card, default_environment) "
                  "VALUES (?, ?, NULL, NULL, 1)",
                  {id, destination.environment.id});
              moved_pivot = db.last_insert_id();
            }
            // Index 0 is the top; within the same board the placement is moved, across boards it
            // is placed.
            const auto position =
                same_board ? move(db, moved_pivot, *pipeline_id, 0) : place(db, moved_pivot, *pipeline_id, 0);
            // cards.pipeline_id follows only the home placement's column.
            if (find_pivot(db, moved_pivot)->integer("default_environment") != 0)
              db.exec("UPDATE cards SET pipeline_id = ? WHERE id = ?", {*pipeline_id, id});
            // Every moved card leaves any parent, so a moved subtask becomes a top-level card.
            db.exec(
                "UPDATE cards SET parent_card_id = NULL, updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE "
                "id = ?",
                {id});

            const auto json = card_json(db, id, user.id);
            const auto placed = find_pivot(db, moved_pivot);
            // Same board: one card.moved carrying the column change under several key names.
            // Across boards the destination hears card.created, while the origin already got
            // card.deleted from placement_left.
            if (same_board) {
              out.card_event(db, destination.environment, id, "card.moved",
                             Json{{"card_id", id},
                                  {"card_pivot_id", moved_pivot},
                                  {"from", {{"pipeline_id", from_pipeline}}},
                                  {"to", {{"pipeline_id", *pipeline_id}, {"position", position}}},
                                  {"old_pipeline_id", from_pipeline},
                                  {"new_pipeline_id", *pipeline_id},
                                  {"pipeline_id", *pipeline_id},
                                  {"card", shared_card(json)}});
            } else {
              out.card_event(
                  db, destination.environment, id, "card.created",
                  Json{{"pipeline_id", *pipeline_id},
                       {"card_id", id},
                       {"card_pivot_id", moved_pivot},
                       {"card", shared_card(json)},
                       {"top", true},
                       {"position", position},
                       {"sort_card", position},
                       {"moved_from_environment_id", from_environment != 0 ? Json(from_environment) : Json(nullptr)}});
            }
            // The former parent's windows refresh its subtask lists.
            if (old_parent != 0) child_changed(db, out, old_parent, id, user.id);
            // History records only moves across boards; a move within one board writes none.
            if (!same_board)
              out.history_appended(db, id,
                                   append_history(db, id, user.id, "move", "environment",
                                                  from_environment != 0 ? Json(from_environment) : Json(nullptr),
                                                  destination.environment.id));
            return Json{{"success", true},
                        {"message", "Tarefa movida com sucesso!"},
                        {"card", json},
                        {"card_pivot", item_json(*placed, json)},
                        {"position", position}};
          }));
    });
  }

  // Under another task: the card becomes its subtask and leaves every board it was on.
  router.add(Verb::put, "/api/task/move-subtask/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = parse_ref(c.param("id"), "id");
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto parent_id = fields.integer("parent_card_id");
    // Zero and negative parent ids are refused as field errors.
    if (parent_id && *parent_id <= 0) fields.add("parent_card_id", "Identificador inválido.");
    // Only an absent or null pipeline_id is accepted, since a subtask has no column.
    if (body.contains("pipeline_id") && !body["pipeline_id"].is_null())
      fields.add("pipeline_id", "Uma subtarefa não fica em coluna; envie null.");
    fields.check();
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                auto card = require_card(db, ref);
                const auto id = card.integer("id");
                card_access(db, user.id, card, Level::edit);
                check_parent(db, user.id, *parent_id, card.integer("enterprise_id"), id);
                const Json old_parent =
                    card.is_null("parent_card_id") ? Json(nullptr) : Json(card.integer("parent_card_id"));
                // Every placement goes; the first board the user cannot edit fails the request.
                for (const auto& pivot : db.query("SELECT * FROM card_pivots WHERE card_id = ?", {id})) {
                  // Taking a card off a board is a change to that board.
                  require_environment(db, user.id, pivot.integer("environment_id"), Level::edit);
                  placement_left(db, out, pivot, id, Json{{"moved_under_card_id", *parent_id}});
                  unplace(db, pivot.integer("id"));
                  db.exec("DELETE FROM card_pivots WHERE id = ?", {pivot.integer("id")});
                }
                db.exec(
                    "UPDATE cards SET parent_card_id = ?, pipeline_id = NULL, updated_at = strftime('%Y-%m-%d "
                    "%H:%M:%S', 'now') WHERE id = ?",
                    {*parent_id, id});
                // The old parent is told only when it differs; the new parent is always told, so
                // re-saving under the same parent notifies it once.
                if (!old_parent.is_null() && old_parent.get<std::int64_t>() != *parent_id)
                  child_changed(db, out, old_parent.get<std::int64_t>(), id, user.id);
                child_changed(db, out, *parent_id, id, user.id);
                out.history_appended(db, id,
                                     append_history(db, id, user.id, "move", "parent_card_id", old_parent, *parent_id));
                return Json{{"success", true}, {"card", card_json(db, id, user.id)}};
              }));
  });

  // A private task: no environment; seen by its creator and its assignee.
  router.add(Verb::post, "/api/card/create-private-card", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    NewCard card;
    card.user_id = user.id;  // the creator is the signed-in user; user_id names the assignee
    card.title = fields.text("title", true, 500);
    if (auto d = fields.text("description", false, 20000); !d.empty()) card.description = d;
    if (auto p = fields.text("priority", false, 32); !p.empty()) card.priority = p;
    // The day fills both date and due_date; due_date then gets " 00:00:00" appended, so a day d is
    // stored due as "d 00:00:00".
    if (auto d = fields.text("date", false, 10); !d.empty()) {
      if (http::parse_day(d))
        card.date = card.due_date = d;
      else
        fields.add("date", "Data inválida; use aaaa-mm-dd.");
    }
    if (card.due_date) *card.due_date += " 00:00:00";
    const auto enterprise_id = fields.integer("enterprise_id");
    const auto assignee = fields.integer("user_id", false);
    auto role = fields.text("role", false, 20);
    // An empty role is allowed and becomes view when the assignee row is written.
    if (!role.empty() && role != "edit_content" && role != "comment" && role != "view")
      fields.add("role", "Use edit_content, comment ou view.");
    fields.check();
    card.is_private = true;
    return ok(c,
              change(ctx, c,
                     [&](db::Connection& db, Outbox& out) {
                       // The creator must hold a role in the enterprise, and so must a distinct
                       // assignee.
                       if (!enterprises::role_in(db, user.id, *enterprise_id))
                         http::fail(Status::forbidden, "Acesso negado.");
                       card.enterprise_id = *enterprise_id;
                       if (assignee && *assignee != user.id && !enterprises::role_in(db, *assignee, *enterprise_id))
                         http::fail_validation(Json{{"user_id", {"Responsável fora da empresa."}}});
                       const auto created = create_card(db, card);
                       // No responsables row when the assignee is absent or is the creator.
                       if (assignee && *assignee != user.id)
                         db.exec("INSERT INTO responsables (card_id, user_id, role) VALUES (?, ?, ?)",
                                 {created.card_id, *assignee, role.empty() ? std::string{"view"} : role});
                       const auto json = card_json(db, created.card_id, user.id);
                       if (auto task = private_task(db, created.card_id))
                         out.private_task_event(*task, "card.created",
                                                Json{{"pipeline_id", nullptr},
                                                     {"card_id", created.card_id},
                                                     {"card", shared_card(json)},
                                                     {"top", false}});
                       return Json{{"card", json}};
                     }),
              Status::created);
  });

  router.add(Verb::get, "/api/card/:id/history", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = parse_ref(c.param("id"), "id");
    std::int64_t limit = 50;
    // limit must be 1 to 3 digits and not "0", then is capped at 200: "25" gives 25, "999" gives
    // 200; three digits also keep stoll from overflowing.
    if (auto text = http::query_param(c.query, "limit"); text && !text->empty()) {
      if (text->size() > 3 || text->find_first_not_of("0123456789") != std::string::npos || *text == "0")
        http::fail_validation(Json{{"limit", {"Número inválido."}}});
      limit = std::min<std::int64_t>(std::stoll(*text), 200);
    }
    return ok(c, read(ctx, [&](db::Connection& db) {
                auto card = require_card(db, ref);
                card_access(db, user.id, card, Level::view);
                return Json{{"data", card_history(db, card.integer("id"), limit)}};
              }));
  });

  // A label renamed, recoloured or deleted changes every card wearing it: one batch event.
  const auto label_route = [&ctx](Context& c, bool remove) {
    const auto user = auth::require_user(ctx, c);
    const auto id = parse_id(c.param("id"), "id");
    // DELETE reads no body; an empty object leaves name and color absent.
    const Json body = remove ? Json::object() : http::json_body(c);
    Fields fields(body);
    const bool has_name = body.contains("name");
    // name is required only when its key is sent, and then limited to 60 characters.
    const auto name = fields.text("name", has_name, 60);
    const bool has_color = body.contains("color");
    const auto color = colour(fields, body, "color");
    fields.check();
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                auto label = db.query_one("SELECT * FROM label_cards WHERE id = ?", {id});
                if (!label) http::fail(Status::not_found, "Etiqueta não encontrada.");
                auto access = require_environment(db, user.id, label->integer("environment_id"), Level::edit);
                same_enterprise(fields, body, access);
                // Cards wearing the label are collected before any delete removes the links, so
                // they still get the batch update.
                std::vector<std::int64_t> worn;
                for (const auto& row :
                     db.query("SELECT card_id FROM label_card_active WHERE label_card_id = ? ORDER BY card_id", {id}))
                  worn.push_back(row.integer("card_id"));
                if (remove) {
                  db.exec("DELETE FROM label_card_active WHERE label_card_id = ?", {id});
                  db.exec("DELETE FROM label_cards WHERE id = ?", {id});
                } else {
                  if (has_name) db.exec("UPDATE label_cards SET name = ? WHERE id = ?", {name, id});
                  if (has_color) db.exec("UPDATE label_cards SET color = ? WHERE id = ?", {color, id});
                }
                std::vector<Json> updates;
                // After a delete each card's label list no longer holds it; after an edit it
                // carries the new name or colour.
                for (const auto& card : cards_json(db, worn, user.id))
                  updates.push_back(Json{{"card_id", card["id"]}, {"label_cards_active", card["label_cards_active"]}});
                out.batch_updated(db, access.environment, updates);
                if (remove) return Json{{"success", true}, {"id", id}, {"cards", worn.size()}};
                return Json{{"label", label_json(*db.query_one("SELECT * FROM label_cards WHERE id = ?", {id}))},
                            {"cards", worn.size()}};
              }));
  };
  router.add(Verb::put, "/api/label-card/:id", [label_route](Context& c) { return label_route(c, false); });
  router.add(Verb::delete_, "/api/label-card/:id", [label_route](Context& c) { return label_route(c, true); });

  // Clearing runs in the background: the answer only says it started. When it ends the
  // environment's windows hear environment.updated, or environment.clear-failed.
  auto jobs = std::make_shared<Jobs>();
  // The route lambda holds jobs by shared pointer, so the worker lives as long as the handler
  // does.
  router.add(Verb::delete_, "/api/environment/:id/clear", [&ctx, jobs](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = parse_ref(c.param("id"), "id");
    std::set<std::string> parts = kClearParts;
    // Without a body all four parts are cleared; a non-null only must be a non-empty array of
    // known names and replaces the default set, e.g. {"only":["labels"]} clears labels alone.
    if (!c.request.body().empty()) {
      const Json body = http::json_body(c);
      if (body.contains("only") && !body["only"].is_null()) {
        const auto& only = body["only"];
        parts.clear();
        if (!only.is_array() || only.empty()) http::fail_validation(Json{{"only", {"Informe o que limpar."}}});
        for (const auto& part : only) {
          if (!part.is_string() || !kClearParts.contains(part.get<std::string>()))
            http::fail_validation(Json{{"only", {"Use cards, labels, inputs ou pipelines."}}});
          parts.insert(part.get<std::string>());
        }
      }
    }
    // Access is checked synchronously so a caller without it gets an error, not a queued job; the
    // ref is resolved to an id for the job.
    const auto checked = read(ctx, [&](db::Connection& db) {
      auto access = require_environment(db, user.id, ref, Level::complete_access);
      return Json{{"id", access.environment.id}};
    });
    const auto environment_id = checked["id"].get<std::int64_t>();
    // The job captures ids and parts by value but ctx by reference, so ctx must outlive the job
    // queue.
    jobs->add([&ctx, environment_id, parts, user_id = user.id] {
      Outbox out;
      std::optional<std::string> failure;
      try {
        // A throwing hook is reported like any other failure.
        if (auto& hook = clear_hook()) hook(environment_id);
        ctx.db.with([&](db::Connection& db) {
          db.transaction([&] {
            // Access is checked again: it may have changed while the job waited.
            auto still = require_environment(db, user_id, environment_id, Level::complete_access);
            clear_environment(db, environment_id, parts);
            out.environment_event(still.environment, "environment.updated",
                                  Json{{"environment", {{"id", environment_id}, {"uuid", still.environment.uuid}}},
                                       {"change", "cleared"}});
            out.stamp(db);
          });
          // Events are sent only after the transaction call returns, so windows hear
          // environment.updated once the clear went through.
          out.send(ctx.push, "");
        });
      } catch (const http::HttpError& error) {
        // An HttpError, such as lost access, gives its own message; other exceptions give what().
        failure = error.message;
      } catch (const std::exception& error) {
        failure = error.what();
      }
      if (failure) {
        ctx.db.with([&](db::Connection& db) {
          Outbox failed;
          db.transaction([&] {
            auto env =
                db.query_one("SELECT id, uuid, enterprise_id, name FROM environments WHERE id = ?", {environment_id});
            // If the environment row is gone no event is queued, so the send below has nothing to
            // deliver.
            if (!env) return;
            failed.environment_event(
                Environment{env->integer("id"), env->text("uuid"), env->integer("enterprise_id"), env->text("name")},
                "environment.clear-failed", Json{{"message", *failure}});
            failed.stamp(db);
          });
          failed.send(ctx.push, "");
        });
      }
    });
    // Answers 202 at once; the outcome arrives only through the environment events.
    return ok(c, Json{{"success", true}, {"queued", true}, {"message", "A limpeza do ambiente foi iniciada."}},
              Status::accepted);
  });
}

}  // namespace kvor::modules::workspace
