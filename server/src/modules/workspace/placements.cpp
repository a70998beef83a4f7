// A card's placements on other boards: adding one, changing its column, removing it. A card
// keeps at least one placement. Each change needs edit on the card and edit on the board the
// placement is (or goes) on; the boards that hold the card hear card.updated in commit order,
// the board gaining or losing the card hears card.created or card.deleted first.
#include "modules/workspace/common.hpp"
#include "modules/workspace/routes.hpp"

namespace kvor::modules::workspace {

namespace {

/// More than this many boards for one card is a runaway script, not a user.
constexpr std::int64_t kMaxPlacements = 50;

Json nullable_id(const db::Row& row, std::string_view column) {
  return row.is_null(column) ? Json(nullptr) : Json(row.integer(column));
}

std::int64_t placement_count(db::Connection& db, std::int64_t card_id) {
  return db.query_one("SELECT COUNT(*) AS n FROM card_pivots WHERE card_id = ?", {card_id})->integer("n");
}

void touch(db::Connection& db, std::int64_t card_id) {
  db.exec("UPDATE cards SET updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?", {card_id});
}

/// The placement named in the path with its card, the caller holding edit on both the card
/// and the placement's board. A placement of a card the caller cannot see is "not found".
struct Placement {
  db::Row pivot;
  db::Row card;
  Access board;
};

Placement editable_placement(db::Connection& db, std::int64_t user_id, std::int64_t pivot_id) {
  auto pivot = find_pivot(db, pivot_id);
  if (!pivot) http::fail(Status::not_found, "Ambiente da tarefa não encontrado.");
  auto card = require_card(db, Ref{pivot->integer("card_id"), {}});
  card_access(db, user_id, card, Level::edit);
  auto board = require_environment(db, user_id, pivot->integer("environment_id"));
  if (!may_see_card(db, board, user_id, card.integer("id"))) http::fail(Status::not_found, "Tarefa não encontrada.");
  require_level(board, Level::edit);
  return Placement{std::move(*pivot), std::move(card), std::move(board)};
}

/// A column of the given board, else 422 (404 when the caller cannot see the column at all).
void require_column_of(db::Connection& db, std::int64_t user_id, std::int64_t pipeline_id,
                       std::int64_t environment_id) {
  auto column = visible_pipeline(db, user_id, pipeline_id);
  if (column.integer("environment_id") != environment_id)
    http::fail_validation(Json{{"pipeline_id", {"A coluna é de outro ambiente."}}});
}

}  // namespace

void register_placement_routes(http::Router& router, app::ServerContext& ctx) {
  // Places the card on another board, at the top of the given column.
  router.add(Verb::post, "/api/card/addcardpivot", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto card_id = fields.integer("card_id");
    const auto environment_id = fields.integer("environment_id");
    const auto pipeline_id = fields.integer("pipeline_id");
    const auto make_home = flag(fields, body, "default_environment").value_or(false);
    fields.check();
    return ok(
        c,
        change(ctx, c,
               [&](db::Connection& db, Outbox& out) {
                 auto card = require_card(db, Ref{*card_id, {}});
                 const auto id = card.integer("id");
                 card_access(db, user.id, card, Level::edit);
                 auto target = require_environment(db, user.id, *environment_id, Level::edit);
                 if (target.environment.enterprise_id != card.integer("enterprise_id"))
                   http::fail(Status::forbidden, "O ambiente é de outra empresa.");
                 require_column_of(db, user.id, *pipeline_id, target.environment.id);
                 // A subtask or a private task lives under its parent or with its people, not
                 // on boards of its own; it is moved to a board, not shared.
                 const auto count = placement_count(db, id);
                 if (count == 0)
                   http::fail_validation(
                       Json{{"card_id", {"Esta tarefa não está em um ambiente; mova-a para um ambiente."}}});
                 if (pivot_of(db, id, target.environment.id))
                   http::fail_validation(Json{{"environment_id", {"A tarefa já está neste ambiente."}}});
                 if (count >= kMaxPlacements)
                   http::fail_validation(Json{{"environment_id", {"A tarefa já está no número máximo de ambientes."}}});

                 db.exec(
                     "INSERT INTO card_pivots (card_id, environment_id, pipeline_id, sort_card, default_environment) "
                     "VALUES (?, ?, NULL, NULL, 0)",
                     {id, target.environment.id});
                 const auto pivot_id = db.last_insert_id();
                 const auto position = place(db, pivot_id, *pipeline_id, 0);
                 if (make_home) {
                   db.exec("UPDATE card_pivots SET default_environment = (id = ?) WHERE card_id = ?", {pivot_id, id});
                   db.exec("UPDATE cards SET pipeline_id = ? WHERE id = ?", {*pipeline_id, id});
                 }
                 touch(db, id);

                 const auto json = card_json(db, id, user.id);
                 const auto placed = find_pivot(db, pivot_id);
                 out.card_event(db, target.environment, id, "card.created",
                                Json{{"pipeline_id", *pipeline_id},
                                     {"card_id", id},
                                     {"card_pivot_id", pivot_id},
                                     {"card", shared_card(json)},
                                     {"top", true},
                                     {"position", position},
                                     {"sort_card", position}});
                 out.card_updated(db, id, user.id);
                 out.history_appended(
                     db, id, append_history(db, id, user.id, "add", "environment", nullptr, target.environment.name));
                 return Json{{"success", true},
                             {"message", "Compartilhamento feito com sucesso!"},
                             {"card", json},
                             {"card_pivot", item_json(*placed, json)}};
               }),
        Status::created);
  });

  // Moves one placement to another column of its own board, at the top.
  router.add(Verb::put, "/api/cardpivot/update-pipeline-id/:pivotId", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto pivot_id = parse_id(c.param("pivotId"), "pivotId");
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto pipeline_id = fields.integer("pipeline_id");
    fields.check();
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                auto [pivot, card, board] = editable_placement(db, user.id, pivot_id);
                const auto id = card.integer("id");
                require_column_of(db, user.id, *pipeline_id, board.environment.id);
                const Json from = nullable_id(pivot, "pipeline_id");
                const auto position = pivot.is_null("pipeline_id") ? place(db, pivot_id, *pipeline_id, 0)
                                                                   : move(db, pivot_id, *pipeline_id, 0);
                if (pivot.integer("default_environment") != 0)
                  db.exec("UPDATE cards SET pipeline_id = ? WHERE id = ?", {*pipeline_id, id});
                touch(db, id);

                const auto json = card_json(db, id, user.id);
                const auto moved = find_pivot(db, pivot_id);
                out.card_event(db, board.environment, id, "card.moved",
                               Json{{"card_id", id},
                                    {"card_pivot_id", pivot_id},
                                    {"from", {{"pipeline_id", from}}},
                                    {"to", {{"pipeline_id", *pipeline_id}, {"position", position}}},
                                    {"old_pipeline_id", from},
                                    {"new_pipeline_id", *pipeline_id},
                                    {"pipeline_id", *pipeline_id},
                                    {"card", shared_card(json)}});
                out.card_updated(db, id, user.id);
                if (from != Json(*pipeline_id))
                  out.history_appended(db, id, append_history(db, id, user.id, "move", "pipeline", from, *pipeline_id));
                return Json{{"success", true},
                            {"message", "Coluna atualizada com sucesso!"},
                            {"card", json},
                            {"card_pivot", item_json(*moved, json)}};
              }));
  });

  // Takes the card off one board; its last placement stays.
  router.add(Verb::delete_, "/api/card/deletepivot/:pivotId", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto pivot_id = parse_id(c.param("pivotId"), "pivotId");
    return ok(
        c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
          auto [pivot, card, board] = editable_placement(db, user.id, pivot_id);
          const auto id = card.integer("id");
          if (placement_count(db, id) <= 1)
            http::fail_validation(Json{{"card_pivot_id", {"A tarefa precisa ficar em pelo menos um ambiente."}}});

          out.card_event(db, board.environment, id, "card.deleted",
                         Json{{"card_id", id},
                              {"card_pivot_id", pivot_id},
                              {"pipeline_id", nullable_id(pivot, "pipeline_id")},
                              {"parent_card_id", nullptr},
                              {"placement_removed", true}});
          unplace(db, pivot_id);
          db.exec("DELETE FROM card_pivots WHERE id = ?", {pivot_id});
          if (pivot.integer("default_environment") != 0) {
            // The oldest remaining placement becomes the card's home.
            auto home =
                db.query_one("SELECT id, pipeline_id FROM card_pivots WHERE card_id = ? ORDER BY id LIMIT 1", {id});
            db.exec("UPDATE card_pivots SET default_environment = 1 WHERE id = ?", {home->integer("id")});
            db.exec("UPDATE cards SET pipeline_id = ? WHERE id = ?",
                    {home->is_null("pipeline_id") ? db::Param(nullptr) : db::Param(home->integer("pipeline_id")), id});
          }
          touch(db, id);
          out.card_updated(db, id, user.id);
          out.history_appended(
              db, id, append_history(db, id, user.id, "remove", "environment", board.environment.name, nullptr));
          return Json{{"success", true}, {"message", "Ambiente removido!"}, {"card", card_json(db, id, user.id)}};
        }));
  });
}

}  // namespace kvor::modules::workspace
