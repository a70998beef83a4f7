// Columns of a board: list, create, rename, recolour, hide, reorder and delete.
#include "modules/workspace/common.hpp"
#include "modules/workspace/routes.hpp"

namespace kvor::modules::workspace {

namespace {

// Pairs a column's row with the caller's access to its environment. Handlers use it to check
// levels and to send events to the right environment.
struct Column {
  db::Row row;
  Access access;
};

// parse_id runs first, then the lookup (404 when there is no such column), then the level check on
// the column's environment. A missing column therefore answers 404 whatever the caller's rights
// are.
Column require_pipeline(db::Connection& db, std::int64_t user_id, std::string_view id_text, Level wanted) {
  const auto id = parse_id(id_text, "id");
  auto row = find_pipeline(db, id);
  if (!row) http::fail(Status::not_found, "Coluna não encontrada.");
  auto access = require_environment(db, user_id, row->integer("environment_id"), wanted);
  return Column{std::move(*row), std::move(access)};
}

/// Moves a column to index in the environment's full order (hidden columns included) and
/// numbers every column's sort by its place.
void reorder(db::Connection& db, std::int64_t environment_id, std::int64_t pipeline_id, std::int64_t index) {
  // Builds the environment's columns in pipelines_of order, leaving out the one being moved.
  // Example: A,B,C,D with D moved to index 1 gives [A,B,C], then [A,D,B,C], and the sorts become 0
  // to 3.
  std::vector<std::int64_t> ids;
  for (const auto& row : pipelines_of(db, environment_id))
    if (row.integer("id") != pipeline_id) ids.push_back(row.integer("id"));
  // The index is clamped to 0..size. Index 99 on the example above puts D last, and a negative
  // index puts it first.
  const auto at = std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(ids.size()));
  ids.insert(ids.begin() + at, pipeline_id);
  std::int64_t sort = 0;
  // Every column is renumbered, not only the moved one, so the sorts stay 0..n-1 with no gaps or
  // duplicates.
  for (auto id : ids) db.exec("UPDATE pipelines SET sort = ? WHERE id = ?", {sort++, id});
}

Json pipelines_list(db::Connection& db, std::int64_t environment_id) {
  Json list = Json::array();
  for (const auto& row : pipelines_of(db, environment_id)) list.push_back(pipeline_json(row));
  return list;
}

// Every column change goes out as environment.updated. The message carries the environment's id
// and uuid, the kind of change and the column it concerns.
void columns_changed(Outbox& out, const Access& access, std::string_view what, std::int64_t pipeline_id) {
  out.environment_event(access.environment, "environment.updated",
                        Json{{"environment", {{"id", access.environment.id}, {"uuid", access.environment.uuid}}},
                             {"change", what},
                             {"pipeline_id", pipeline_id}});
}

}  // namespace

void register_pipeline_routes(http::Router& router, app::ServerContext& ctx) {
  // The same handler serves both paths.
  for (const auto* path : {"/api/pipeline/get-all/:environmentId", "/api/pipeline/:environmentId"}) {
    router.add(Verb::get, path, [&ctx](Context& c) {
      const auto user = auth::require_user(ctx, c);
      const auto ref = parse_ref(c.param("environmentId"), "environmentId");
      return ok(c, read(ctx, [&](db::Connection& db) {
                  auto access = require_environment(db, user.id, ref);
                  return Json{{"pipelines", pipelines_list(db, access.environment.id)}};
                }));
    });
  }

  router.add(Verb::get, "/api/pipeline/first/:environmentId", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = parse_ref(c.param("environmentId"), "environmentId");
    return ok(c, read(ctx, [&](db::Connection& db) {
                auto access = require_environment(db, user.id, ref);
                // Returns the first column, in pipelines_of order, whose hide flag is 0. If every
                // column is hidden, or there are none, the answer is 404.
                for (const auto& row : pipelines_of(db, access.environment.id))
                  if (row.integer("hide") == 0) return Json{{"pipeline", pipeline_json(row)}};
                http::fail(Status::not_found, "Ambiente sem colunas.");
              }));
  });

  router.add(Verb::post, "/api/pipeline", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto name = fields.text("name", true, 120);
    const auto environment_id = fields.integer("environment_id");
    const auto color = colour(fields, body, "color");
    const auto photo = emoji(fields, "photo");
    // A create without hide makes a shown column.
    const auto hide = flag(fields, body, "hide").value_or(false);
    // An explicit place (sort, or position) keeps the columns of a new environment in the
    // order the client lists them even when their requests arrive out of order.
    auto sort = fields.integer("sort", false);
    // position is read only when sort is absent, so when both are sent, sort wins.
    if (!sort) sort = fields.integer("position", false);
    if (sort && *sort < 0) fields.add("sort", "A posição não pode ser negativa.");
    fields.check();
    return ok(c,
              change(ctx, c,
                     [&](db::Connection& db, Outbox& out) {
                       auto access = require_environment(db, user.id, *environment_id, Level::complete_access);
                       same_enterprise(fields, body, access);
                       // sort may be empty here, and create_pipeline receives it unchanged.
                       const auto id = create_pipeline(db, access.environment.id, name, color, photo, hide, sort);
                       columns_changed(out, access, "created", id);
                       return Json{{"pipeline", pipeline_json(*find_pipeline(db, id))}};
                     }),
              Status::created);
  });

  router.add(Verb::put, "/api/pipeline/hide/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto hide = flag(fields, body, "hide");
    // An empty flag with no "hide" key is reported as missing. A key that flag could not read
    // leaves *hide empty too, so the check relies on flag having added its own error.
    if (!hide && !fields.has("hide")) fields.add("hide", "O campo é obrigatório.");
    fields.check();
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                auto column = require_pipeline(db, user.id, c.param("id"), Level::complete_access);
                db.exec("UPDATE pipelines SET hide = ?, updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?",
                        {*hide, column.row.integer("id")});
                // Sends "hidden" or "shown" as the change, according to the value just stored.
                columns_changed(out, column.access, *hide ? "hidden" : "shown", column.row.integer("id"));
                return Json{{"pipeline", pipeline_json(*find_pipeline(db, column.row.integer("id")))}};
              }));
  });

  router.add(Verb::post, "/api/pipeline/order/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    // sort is required here. A value past the last column is not an error, because reorder clamps
    // it.
    const auto sort = fields.integer("sort");
    if (sort && *sort < 0) fields.add("sort", "A posição não pode ser negativa.");
    fields.check();
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                auto column = require_pipeline(db, user.id, c.param("id"), Level::complete_access);
                same_enterprise(fields, body, column.access);
                reorder(db, column.access.environment.id, column.row.integer("id"), *sort);
                columns_changed(out, column.access, "ordered", column.row.integer("id"));
                return Json{{"success", true}, {"pipelines", pipelines_list(db, column.access.environment.id)}};
              }));
  });

  router.add(Verb::put, "/api/pipeline/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    // Each field present is changed; a name, when sent, may not be blank.
    const bool has_name = body.contains("name");
    const auto name = fields.text("name", has_name, 120);
    const bool has_color = body.contains("color");
    const auto color = colour(fields, body, "color");
    const bool has_photo = body.contains("photo");
    const auto photo = emoji(fields, "photo");
    // A null sort counts as absent, so it never reaches reorder.
    const bool has_sort = body.contains("sort") && !body["sort"].is_null();
    const auto sort = fields.integer("sort", false);
    if (sort && *sort < 0) fields.add("sort", "A posição não pode ser negativa.");
    fields.check();
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                auto column = require_pipeline(db, user.id, c.param("id"), Level::complete_access);
                same_enterprise(fields, body, column.access);
                const auto id = column.row.integer("id");
                if (has_name) db.exec("UPDATE pipelines SET name = ? WHERE id = ?", {name, id});
                if (has_color) db.exec("UPDATE pipelines SET color = ? WHERE id = ?", {color, id});
                if (has_photo) db.exec("UPDATE pipelines SET photo = ? WHERE id = ?", {photo, id});
                // When the sent sort equals the stored one, nothing is reordered. Example: stored
                // 2, sent 2 leaves every column in place.
                if (has_sort && *sort != column.row.integer("sort"))
                  reorder(db, column.access.environment.id, id, *sort);
                // updated_at is set and the event sent even when the body changed nothing.
                db.exec("UPDATE pipelines SET updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?", {id});
                columns_changed(out, column.access, "updated", id);
                return Json{{"pipeline", pipeline_json(*find_pipeline(db, id))}};
              }));
  });

  router.add(Verb::delete_, "/api/pipeline/:id", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                auto column = require_pipeline(db, user.id, c.param("id"), Level::complete_access);
                const auto id = column.row.integer("id");
                // Any card still in the column (private ones included) keeps the column alive.
                auto held = db.query_one(
                    "SELECT COUNT(*) AS n FROM card_pivots p JOIN cards c ON c.id = p.card_id WHERE p.pipeline_id = ? "
                    "AND c.deleted_at IS NULL",
                    {id});
                // The 422 carries the code error_column_leads and the number of cards so the
                // client can show it.
                if (held->integer("n") > 0)
                  throw http::HttpError{Status::unprocessable_entity,
                                        "Esta pipeline possui leads vinculados. Mova ou desvincule esses leads antes "
                                        "de excluir.",
                                        Json::object(), "error_column_leads",
                                        Json{{"cards_count", held->integer("n")}}};
                db.exec("DELETE FROM pipelines WHERE id = ?", {id});
                // Renumbers the remaining columns so the sorts stay dense. Example: sorts 0,1,2,3
                // with the column at 1 deleted become 0,1,2.
                std::int64_t sort = 0;
                for (const auto& row : pipelines_of(db, column.access.environment.id))
                  db.exec("UPDATE pipelines SET sort = ? WHERE id = ?", {sort++, row.integer("id")});
                columns_changed(out, column.access, "deleted", id);
                return Json{{"success", true}, {"id", id}};
              }));
  });
}

}  // namespace kvor::modules::workspace
