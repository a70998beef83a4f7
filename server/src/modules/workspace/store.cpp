/*
 * Turns database rows into the JSON the workspace routes send: environments with their field
 * visibility, columns, inputs, labels, cards and history. It also reads and validates the query of
 * a column page, and keeps the order of cards within a column. cards_json is the shared card
 * builder: card_json and column_page call it, and column_page wraps each result with item_json.
 * column_page binds one filter clause, kColumnWhere, in up to three queries and hands back an
 * opaque cursor that read_cursor later checks against the same sort. Order lives in
 * card_pivots.sort_card keys spaced kGap apart; place, move and move_beside detach a placement
 * first, then give it a key between its new neighbours.
 */
#include "modules/workspace/store.hpp"

#include <algorithm>
#include <map>
#include <regex>

#include "auth/accounts.hpp"
#include "crypto/crypto.hpp"
#include "http/dates.hpp"
#include "http/input.hpp"

namespace kvor::workspace {

using http::Status;

// The fixed built-in card fields, in the order environment_json lists them, each key paired with
// its display label. A field without a row in environment_field_visibility is shown as BOTH.
const std::vector<std::pair<std::string, std::string>> kNativeFields{{"description", "Descrição"},
                                                                     {"labels", "Etiquetas"},
                                                                     {"created_at", "Data de criação"},
                                                                     {"due_date", "Data de entrega"},
                                                                     {"priority", "Prioridade"},
                                                                     {"responsables", "Responsáveis"},
                                                                     {"status_changed_at", "Última atualização"},
                                                                     {"date_conclusion", "Data de conclusão"},
                                                                     {"email", "E-mail"},
                                                                     {"phone", "Telefone"}};

// The comparison is exact and case-sensitive, so a lowercase spelling such as "both" is rejected.
bool valid_view_option(std::string_view option) {
  return option == "BOTH" || option == "CARD" || option == "DETAIL" || option == "NONE" || option == "ONLY_CARD";
}

namespace {

// Text of a nullable column as a JSON string, or JSON null when the column is NULL.
Json nullable(const db::Row& row, std::string_view column) {
  auto value = row.optional_text(column);
  return value ? Json(*value) : Json(nullptr);
}

Json nullable_id(const db::Row& row, std::string_view column) {
  return row.is_null(column) ? Json(nullptr) : Json(row.integer(column));
}

// Serialises the ids as a JSON array text, e.g. {3, 7} becomes "[3,7]". One bound parameter then
// feeds json_each inside an IN (...) subquery, however many ids there are.
std::string id_list(const std::vector<std::int64_t>& ids) {
  return Json(ids).dump();
}

// Conclusion wins over progress: a card with both set is completed. kColumnWhere's status filter
// repeats the same three-way rule in SQL, so the two must change together.
std::string derived_status(const db::Row& card) {
  if (!card.is_null("date_conclusion")) return "completed";
  if (!card.is_null("progress")) return "in_progress";
  return "pending";
}

// Expects a row joined with users that also carries user_id. A NULL letter falls back to
// auth::first_letter of the name, and the enterprise badge colour comes from the name alone.
Json user_embed(const db::Row& row) {
  const auto name = row.text("name");
  const auto letter = row.is_null("letter") ? auth::first_letter(name) : row.text("letter");
  return Json{{"id", row.integer("user_id")},
              {"name", name},
              {"profile_photo_path", nullable(row, "profile_photo_path")},
              {"color", nullable(row, "color")},
              {"icon_color", nullable(row, "icon_color")},
              {"letter", letter},
              {"color_icon_enterprise", {{"color", auth::letter_colour(name)}, {"letter", letter}}}};
}

}  // namespace

// ---- records ----------------------------------------------------------------------------

Json pipeline_json(const db::Row& row) {
  // Reads every listed column, so it needs full pipeline rows such as find_pipeline and
  // pipelines_of return.
  return Json{{"id", row.integer("id")},
              {"name", row.text("name")},
              {"sort", row.integer("sort")},
              {"color", row.text("color")},
              {"photo", row.text("photo")},
              {"hide", row.integer("hide")},
              {"only_responsable_card", row.integer("only_responsable_card")},
              {"enterprise_id", row.integer("enterprise_id")},
              {"environment_id", row.integer("environment_id")},
              {"created_at", row.text("created_at")},
              {"updated_at", row.text("updated_at")}};
}

// The environment's event counter, or 0 when no environment has that id.
std::int64_t event_seq(db::Connection& db, std::int64_t environment_id) {
  auto row = db.query_one("SELECT event_seq FROM environments WHERE id = ?", {environment_id});
  return row ? row->integer("event_seq") : 0;
}

std::optional<db::Row> find_pipeline(db::Connection& db, std::int64_t id) {
  return db.query_one("SELECT * FROM pipelines WHERE id = ?", {id});
}

// Columns in display order; id breaks ties between equal sort values.
std::vector<db::Row> pipelines_of(db::Connection& db, std::int64_t environment_id) {
  return db.query("SELECT * FROM pipelines WHERE environment_id = ? ORDER BY sort, id", {environment_id});
}

// Runs one extra query per input for its select options, ordered by id. The input's own id is sent
// both as id and as input_card_id.
Json input_json(db::Connection& db, const db::Row& row) {
  Json options = Json::array();
  for (const auto& option :
       db.query("SELECT id, content, color, input_card_id FROM option_selects WHERE input_card_id = ? ORDER BY id",
                {row.integer("id")}))
    options.push_back({{"id", option.integer("id")},
                       {"content", option.text("content")},
                       {"color", option.text("color")},
                       {"input_card_id", option.integer("input_card_id")}});
  return Json{{"id", row.integer("id")},
              {"input_card_id", row.integer("id")},
              {"name", row.text("name")},
              {"type", row.text("type")},
              {"sort", row.integer("sort")},
              {"hide", row.integer("hide")},
              {"view_option", row.text("view_option")},
              {"options", options},
              {"relation_environment_id", nullable_id(row, "relation_environment_id")},
              {"enterprise_id", row.integer("enterprise_id")},
              {"environment_id", row.integer("environment_id")}};
}

Json label_json(const db::Row& row) {
  return Json{{"id", row.integer("id")},
              {"name", row.text("name")},
              {"color", row.text("color")},
              {"environment_id", row.integer("environment_id")},
              {"sort", row.integer("sort")}};
}

// Per-user preferences override the defaults. The panel size falls back to "sidebar", and the
// annex grid falls back to the environment's own annex_grid_size, which may be null. Expects the
// access's environment row to exist.
Json environment_json(db::Connection& db, const Access& access, std::int64_t user_id) {
  auto env = db.query_one("SELECT * FROM environments WHERE id = ?", {access.environment.id});
  auto prefs = db.query_one(
      "SELECT card_painel_size, annex_grid_size FROM user_environment_prefs WHERE user_id = ? AND environment_id = ?",
      {user_id, access.environment.id});
  const Json panel =
      prefs && !prefs->is_null("card_painel_size") ? Json(prefs->text("card_painel_size")) : Json("sidebar");
  const Json grid = prefs && !prefs->is_null("annex_grid_size") ? Json(prefs->text("annex_grid_size"))
                                                                : nullable(*env, "annex_grid_size");

  // Explicit visibility choices by field key; native fields missing here keep the default BOTH.
  std::map<std::string, std::string> chosen;
  for (const auto& row :
       db.query("SELECT field, view_option FROM environment_field_visibility WHERE environment_id = ?",
                {access.environment.id}))
    chosen[row.text("field")] = row.text("view_option");
  Json native = Json::array();
  Json visibility = Json::array();
  for (const auto& [key, label] : kNativeFields) {
    const auto it = chosen.find(key);
    const std::string option = it == chosen.end() ? "BOTH" : it->second;
    native.push_back({{"key", key}, {"label", label}, {"view_option", option}});
    visibility.push_back({{"field", key}, {"view_option", option}});
  }
  Json custom = Json::array();
  for (const auto& input :
       db.query("SELECT id, name, view_option FROM input_cards WHERE environment_id = ? ORDER BY sort, id",
                {access.environment.id})) {
    // Custom fields are keyed input_<id>, e.g. input 42 becomes input_42, and take their
    // visibility from their own view_option column rather than from environment_field_visibility.
    const auto key = "input_" + std::to_string(input.integer("id"));
    custom.push_back({{"key", key}, {"label", input.text("name")}, {"view_option", input.text("view_option")}});
    visibility.push_back({{"field", key}, {"view_option", input.text("view_option")}});
  }
  // The panel and grid values are repeated at the top level and under both user_permission and
  // user_preferences. can_manage holds from complete_access upward, and the wp_* entries are
  // constants.
  return Json{
      {"id", env->integer("id")},
      {"uuid", env->text("uuid")},
      {"enterprise_id", env->integer("enterprise_id")},
      {"name", env->text("name")},
      {"photo", env->text("photo")},
      {"color", env->text("color")},
      {"folder_id", nullable_id(*env, "folder_id")},
      {"lead", env->integer("lead") != 0},
      {"permission", env->text("privacy")},
      {"only_member", env->integer("only_member")},
      {"can_manage", access.level >= Level::complete_access},
      {"user_permission",
       {{"role_environment", level_name(access.level)}, {"card_painel_size", panel}, {"annex_grid_size", grid}}},
      {"user_preferences", {{"card_painel_size", panel}, {"annex_grid_size", grid}}},
      {"card_painel_size", panel},
      {"annex_grid_size", grid},
      {"fields", {{"native_fields", native}, {"custom_fields", custom}}},
      {"fields_visibility", visibility},
      {"wp_distribution_type", nullptr},
      {"wp_selected_users", Json::array()},
      {"wp_notification_mode", "off"},
      {"created_at", env->text("created_at")},
      {"updated_at", env->text("updated_at")}};
}

// ---- cards ------------------------------------------------------------------------------

namespace {
/// The stored recurrence settings as an object, null for none (or for anything unreadable).
Json recurrence_info(const db::Row& row) {
  // Parsed JSON that is not an object, such as an array or a number, also yields null.
  if (row.is_null("recurrent_info")) return nullptr;
  auto parsed = http::read_json(row.text("recurrent_info"));
  return parsed.ok() && parsed.value.is_object() ? std::move(parsed.value) : Json(nullptr);
}
}  // namespace

// Builds the cards in a fixed number of queries whatever the batch size: one for the rows, then
// one per relation (parent, assignees, labels, inputs, placements, child counts, comments), all
// matching the ids through json_each. There is also one level_in call per distinct environment.
// Relations are merged into the map by card id. The result follows the order of ids, so an id
// listed twice appears twice.
std::vector<Json> cards_json(db::Connection& db, const std::vector<std::int64_t>& ids, std::int64_t viewer_id) {
  std::vector<Json> out;
  // An empty list returns at once, without touching the database.
  if (ids.empty()) return out;
  const auto list = id_list(ids);
  std::map<std::int64_t, Json> cards;
  // Deleted cards are not filtered out here; their deleted_at is reported instead.
  for (const auto& row : db.query("SELECT * FROM cards WHERE id IN (SELECT value FROM json_each(?))", {list})) {
    Json card{{"id", row.integer("id")},
              {"uuid", row.text("uuid")},
              {"title", row.text("title")},
              {"description", nullable(row, "description")},
              {"content", nullable(row, "content")},
              {"annotation", nullable(row, "annotation")},
              {"email", nullable(row, "email")},
              {"phone", nullable(row, "phone")},
              {"name", nullable(row, "name")},
              {"priority", nullable(row, "priority")},
              {"date", nullable(row, "date")},
              {"due_date", nullable(row, "due_date")},
              {"start_date", nullable(row, "start_date")},
              {"end_date", nullable(row, "end_date")},
              {"date_conclusion", nullable(row, "date_conclusion")},
              {"progress", nullable(row, "progress")},
              {"status", derived_status(row)},
              {"status_changed_at", row.text("status_changed_at")},
              {"created_at", row.text("created_at")},
              {"updated_at", row.text("updated_at")},
              {"deleted_at", nullable(row, "deleted_at")},
              {"user_id", nullable_id(row, "user_id")},
              {"pipeline_id", nullable_id(row, "pipeline_id")},
              {"parent_card_id", nullable_id(row, "parent_card_id")},
              {"parent_card", nullptr},
              {"checklist", row.integer("checklist")},
              {"recurrent", row.integer("recurrent") != 0},
              {"recurrent_parent_id", nullable_id(row, "recurrent_parent_id")},
              {"recurrent_info", recurrence_info(row)},
              {"private", row.integer("private") != 0},
              {"responsable", Json::array()},
              {"label_cards_active", Json::array()},
              {"inputs", Json::array()},
              {"card_pivots", Json::array()},
              {"card_pivots_filtered", Json::array()},
              {"column", nullptr},
              {"subtasks_count", 0},
              {"checklist_subtasks_count", 0},
              {"checklist_summary", {{"done", 0}, {"total", 0}}},
              {"notes_count", 0},
              {"comments_count", 0},
              {"attachments_count", 0},
              {"last_annex", nullptr},
              {"medias", Json::array()}};
    cards.emplace(row.integer("id"), std::move(card));
  }
  // The parent summary is written under both parent_card and parent. Cards without a parent keep
  // parent_card null and get no parent key at all.
  for (const auto& row :
       db.query("SELECT c.id AS card_id, p.id, p.uuid, p.title FROM cards c JOIN cards p ON p.id = c.parent_card_id "
                "WHERE c.id IN (SELECT value FROM json_each(?))",
                {list})) {
    Json parent{{"id", row.integer("id")}, {"uuid", row.text("uuid")}, {"title", row.text("title")}};
    cards[row.integer("card_id")]["parent_card"] = parent;
    cards[row.integer("card_id")]["parent"] = parent;
  }
  // Assignees come out in the order they were inserted (rowid).
  for (const auto& row : db.query(
           "SELECT r.card_id, r.user_id, r.role, u.name, u.profile_photo_path, u.color, u.icon_color, u.letter "
           "FROM responsables r JOIN users u ON u.id = r.user_id WHERE r.card_id IN (SELECT value FROM json_each(?)) "
           "ORDER BY r.rowid",
           {list}))
    cards[row.integer("card_id")]["responsable"].push_back(
        {{"user_id", row.integer("user_id")}, {"role", nullable(row, "role")}, {"user", user_embed(row)}});
  for (const auto& row : db.query(
           "SELECT a.id, a.card_id, a.label_card_id, l.name, l.color FROM label_card_active a JOIN label_cards l ON "
           "l.id = a.label_card_id WHERE a.card_id IN (SELECT value FROM json_each(?)) ORDER BY l.sort, l.id",
           {list}))
    cards[row.integer("card_id")]["label_cards_active"].push_back(
        {{"id", row.integer("id")},
         {"label_card_id", row.integer("label_card_id")},
         {"label_card",
          {{"id", row.integer("label_card_id")}, {"name", row.text("name")}, {"color", row.text("color")}}}});
  for (const auto& row : db.query(
           "SELECT v.id AS content_id, v.card_id, v.content, v.option_select_id, v.relation_card_id, i.id AS input_id, "
           "i.name, i.type, i.sort, i.hide, i.view_option, o.content AS option_content, o.color AS option_color, "
           "rc.title AS relation_title FROM content_inputs v JOIN input_cards i ON i.id = v.input_card_id "
           "LEFT JOIN option_selects o ON o.id = v.option_select_id LEFT JOIN cards rc ON rc.id = v.relation_card_id "
           "WHERE v.card_id IN (SELECT value FROM json_each(?)) ORDER BY i.sort, i.id",
           {list})) {
    // The displayed value prefers the chosen option's text, then the related card's title, over
    // the raw content. Only option values get a colour.
    std::string value = row.text("content");
    Json color = nullptr;
    if (!row.is_null("option_select_id")) {
      value = row.text("option_content");
      color = nullable(row, "option_color");
    } else if (!row.is_null("relation_card_id")) {
      value = row.text("relation_title");
    }
    cards[row.integer("card_id")]["inputs"].push_back(
        {{"input_card_id", row.integer("input_id")},
         {"input_id", row.integer("input_id")},
         {"name", row.text("name")},
         {"type", row.text("type")},
         {"sort", row.integer("sort")},
         {"hide", row.integer("hide")},
         {"view_option", row.text("view_option")},
         {"value", value},
         {"content", nullable(row, "content")},
         {"content_id", row.integer("content_id")},
         {"option_select_id", nullable_id(row, "option_select_id")},
         {"option_select", row.is_null("option_select_id")
                               ? Json(nullptr)
                               : Json{{"content", row.text("option_content")}, {"color", row.text("option_color")}}},
         {"relation_card_id", nullable_id(row, "relation_card_id")},
         {"relation_card",
          row.is_null("relation_card_id") ? Json(nullptr) : Json{{"title", row.text("relation_title")}}},
         {"color", color}});
  }
  // Caches the viewer's level per environment, so level_in runs once per distinct environment
  // rather than once per placement.
  std::map<std::int64_t, Level> levels;
  // Placements in deleted environments are left out entirely, from both placement lists and from
  // column.
  for (const auto& row : db.query(
           "SELECT p.id, p.card_id, p.environment_id, p.pipeline_id, p.default_environment, e.uuid, e.name, e.photo, "
           "e.color, l.name AS column_name, l.color AS column_color FROM card_pivots p JOIN environments e ON "
           "e.id = p.environment_id LEFT JOIN pipelines l ON l.id = p.pipeline_id WHERE p.card_id IN (SELECT value "
           "FROM json_each(?)) AND e.deleted_at IS NULL ORDER BY p.id",
           {list})) {
    const auto env_id = row.integer("environment_id");
    if (!levels.contains(env_id)) levels[env_id] = level_in(db, viewer_id, env_id);
    Json environment{{"id", env_id},
                     {"uuid", row.text("uuid")},
                     {"name", row.text("name")},
                     {"photo", row.text("photo")},
                     {"color", row.text("color")},
                     {"user_permission", nullptr}};
    if (levels[env_id] != Level::none)
      environment["user_permission"] = {{"role_environment", level_name(levels[env_id])}};
    const Json column = row.is_null("pipeline_id") ? Json(nullptr)
                                                   : Json{{"id", row.integer("pipeline_id")},
                                                          {"name", row.text("column_name")},
                                                          {"color", row.text("column_color")}};
    const Json pivot{{"id", row.integer("id")},
                     {"environment_id", env_id},
                     {"pipeline_id", nullable_id(row, "pipeline_id")},
                     {"default_environment", row.integer("default_environment")},
                     {"environment", environment},
                     {"column", column}};
    auto& card = cards[row.integer("card_id")];
    // card_pivots lists every placement. card_pivots_filtered lists only those in environments
    // where the viewer has some level other than none.
    card["card_pivots"].push_back(pivot);
    if (levels[env_id] != Level::none) card["card_pivots_filtered"].push_back(pivot);
    // column comes only from the home placement (default_environment set), and only when that
    // placement sits on a column; it also carries the environment's id, uuid and name.
    if (row.integer("default_environment") != 0 && !column.is_null()) {
      Json home = column;
      home["environment"] = {{"id", env_id}, {"uuid", row.text("uuid")}, {"name", row.text("name")}};
      card["column"] = home;
    }
  }
  // Counts direct, undeleted children only. checklist 0 counts as a subtask, checklist 1 as a
  // checklist item, and done counts concluded checklist items. E.g. children with checklist 0, 1,
  // 1, one of the 1s concluded, give subtasks 1, checklist 2 and a summary of 1 done out of 2.
  for (const auto& row :
       db.query("SELECT parent_card_id, SUM(checklist = 0) AS subtasks, SUM(checklist = 1) AS checklist, "
                "SUM(checklist = 1 AND date_conclusion IS NOT NULL) AS done FROM cards WHERE parent_card_id IN (SELECT "
                "value FROM json_each(?)) AND deleted_at IS NULL GROUP BY parent_card_id",
                {list})) {
    auto& card = cards[row.integer("parent_card_id")];
    card["subtasks_count"] = row.integer("subtasks");
    card["checklist_subtasks_count"] = row.integer("checklist");
    card["checklist_summary"] = {{"done", row.integer("done")}, {"total", row.integer("checklist")}};
  }
  // Cards without comments keep the comments_count of 0 set above.
  for (const auto& row :
       db.query("SELECT card_id, COUNT(*) AS n FROM card_comments WHERE card_id IN (SELECT value FROM json_each(?)) "
                "GROUP BY card_id",
                {list}))
    cards[row.integer("card_id")]["comments_count"] = row.integer("n");
  out.reserve(ids.size());
  for (auto id : ids)
    if (auto it = cards.find(id); it != cards.end() && it->second.contains("uuid")) out.push_back(it->second);
  return out;
}

// Null when no card has that id; a deleted card still comes back, with deleted_at set.
Json card_json(db::Connection& db, std::int64_t card_id, std::int64_t viewer_id) {
  auto list = cards_json(db, {card_id}, viewer_id);
  return list.empty() ? Json(nullptr) : list.front();
}

// id and card_pivot_id both hold the placement id. private is false when card is not an object,
// e.g. the null that card_json gives for a missing card.
Json item_json(const db::Row& pivot, Json card) {
  return Json{{"id", pivot.integer("id")},
              {"card_pivot_id", pivot.integer("id")},
              {"card_id", pivot.integer("card_id")},
              {"pipeline_id", nullable_id(pivot, "pipeline_id")},
              {"sort_card", nullable_id(pivot, "sort_card")},
              {"default_environment", pivot.integer("default_environment")},
              {"environment_id", pivot.integer("environment_id")},
              {"private", card.is_object() && card.value("private", false)},
              {"card", std::move(card)}};
}

std::optional<db::Row> find_pivot(db::Connection& db, std::int64_t pivot_id) {
  return db.query_one("SELECT * FROM card_pivots WHERE id = ?", {pivot_id});
}

// Returns the first row the query yields for that card and environment.
std::optional<db::Row> pivot_of(db::Connection& db, std::int64_t card_id, std::int64_t environment_id) {
  return db.query_one("SELECT * FROM card_pivots WHERE card_id = ? AND environment_id = ?", {card_id, environment_id});
}

namespace {

// Strings are stored as they are and null as SQL NULL; any other value goes through
// http::dump_client_value.
std::optional<std::string> history_text(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return value.is_string() ? value.get<std::string>() : http::dump_client_value(value, "value");
}

// user stays null when the entry has no user_id. The field and both values are nested under
// params.
Json history_json(const db::Row& row) {
  Json user = nullptr;
  if (!row.is_null("user_id"))
    user = {{"id", row.integer("user_id")}, {"name", row.text("user_name")}, {"letter", row.text("user_letter")}};
  return Json{{"id", row.integer("id")},
              {"history_id", row.integer("id")},
              {"card_id", row.integer("card_id")},
              {"type", row.text("type")},
              {"user_id", nullable_id(row, "user_id")},
              {"user", user},
              {"params",
               {{"field", row.text("field")},
                {"old_value", nullable(row, "old_value")},
                {"new_value", nullable(row, "new_value")}}},
              {"created_at", row.text("created_at")}};
}

// The LEFT JOIN keeps entries whose user row is gone. user_letter falls back to the first
// character of the name when the user has no letter.
constexpr const char* kHistorySelect =
    "SELECT h.*, u.name AS user_name, COALESCE(u.letter, substr(u.name, 1, 1)) AS user_letter FROM card_history h "
    "LEFT JOIN users u ON u.id = h.user_id ";

}  // namespace

// Writes the entry, then reads it back through kHistorySelect, so the returned JSON has the same
// shape as card_history's items.
Json append_history(db::Connection& db, std::int64_t card_id, std::int64_t user_id, std::string_view type,
                    std::string_view field, const Json& old_value, const Json& new_value) {
  db.exec("INSERT INTO card_history (card_id, user_id, type, field, old_value, new_value) VALUES (?, ?, ?, ?, ?, ?)",
          {card_id, user_id, std::string{type}, std::string{field}, history_text(old_value), history_text(new_value)});
  return history_json(*db.query_one(std::string{kHistorySelect} + "WHERE h.id = ?", {db.last_insert_id()}));
}

// Newest first by id, at most limit entries.
Json card_history(db::Connection& db, std::int64_t card_id, std::int64_t limit) {
  Json list = Json::array();
  for (const auto& row :
       db.query(std::string{kHistorySelect} + "WHERE h.card_id = ? ORDER BY h.id DESC LIMIT ?", {card_id, limit}))
    list.push_back(history_json(row));
  return list;
}

// A missing card and a deleted card both end in 404. The id takes precedence over the uuid when
// the ref has one.
db::Row require_card(db::Connection& db, const Ref& ref) {
  auto card = ref.id ? db.query_one("SELECT * FROM cards WHERE id = ?", {*ref.id})
                     : db.query_one("SELECT * FROM cards WHERE uuid = ?", {ref.uuid});
  if (!card || !card->is_null("deleted_at")) http::fail(Status::not_found, "Tarefa não encontrada.");
  return std::move(*card);
}

// ---- column pages -----------------------------------------------------------------------

namespace {

// Links a sort name a request may send to fixed SQL. An expression made of parts joined by ", "
// has each part given the direction in order_clause; e.g. due_date's leading IS NULL puts undated
// cards last when ascending.
struct SortField {
  std::string_view name;
  std::string_view sql;
};
// The only ORDER BY expressions a request can choose; the request picks one by name.
constexpr SortField kSortFields[] = {
    {"sort", "p.sort_card"},
    {"created_at", "c.created_at"},
    {"updated_at", "c.updated_at"},
    {"title", "c.title COLLATE NOCASE"},
    {"due_date", "c.due_date IS NULL, c.due_date"},
    {"date_conclusion", "c.date_conclusion IS NULL, c.date_conclusion"},
    {"priority",
     "CASE lower(c.priority) WHEN 'urgente' THEN 0 WHEN 'urgent' THEN 0 WHEN 'alta' THEN 1 WHEN 'high' THEN 1 "
     "WHEN 'média' THEN 2 WHEN 'media' THEN 2 WHEN 'medium' THEN 2 WHEN 'baixa' THEN 3 WHEN 'low' THEN 3 ELSE 4 END"},
};

// Numbered parameters let the count, the rank lookup and the page query bind the same 13 values in
// one order: 1 column, 2 environment, 3 sees-private flag, 4 user, 5 LIKE pattern, 6 assignees, 7
// priorities, 8 tags, 9 no-tags flag, 10 statuses, 11 creators, 12 and 13 due bounds. A NULL
// filter does nothing. Tags and no_tags combine by OR, and with neither the tag test passes. The
// upper due bound admits its whole day. Only keyed placements are listed.
const char* const kColumnWhere =
    " FROM card_pivots p JOIN cards c ON c.id = p.card_id"
    " WHERE p.pipeline_id = ?1 AND p.environment_id = ?2 AND c.deleted_at IS NULL AND p.sort_card IS NOT NULL"
    " AND (c.private = 0 OR ?3 = 1 OR c.user_id = ?4 OR EXISTS (SELECT 1 FROM responsables r WHERE r.card_id = c.id"
    "  AND r.user_id = ?4))"
    " AND (?5 IS NULL OR c.title LIKE ?5 ESCAPE '\\' OR c.description LIKE ?5 ESCAPE '\\')"
    " AND (?6 IS NULL OR EXISTS (SELECT 1 FROM responsables r WHERE r.card_id = c.id AND r.user_id IN"
    "  (SELECT value FROM json_each(?6))))"
    " AND (?7 IS NULL OR c.priority IN (SELECT value FROM json_each(?7)))"
    " AND ((?8 IS NULL AND ?9 = 0)"
    "  OR (?8 IS NOT NULL AND EXISTS (SELECT 1 FROM label_card_active a WHERE a.card_id = c.id AND a.label_card_id IN"
    "   (SELECT value FROM json_each(?8))))"
    "  OR (?9 = 1 AND NOT EXISTS (SELECT 1 FROM label_card_active a WHERE a.card_id = c.id)))"
    " AND (?10 IS NULL OR (CASE WHEN c.date_conclusion IS NOT NULL THEN 'completed' WHEN c.progress IS NOT NULL"
    "  THEN 'in_progress' ELSE 'pending' END) IN (SELECT value FROM json_each(?10)))"
    " AND (?11 IS NULL OR c.user_id IN (SELECT value FROM json_each(?11)))"
    " AND (?12 IS NULL OR c.due_date >= ?12)"
    " AND (?13 IS NULL OR c.due_date < date(?13, '+1 day'))";

// Wraps the term in % and escapes %, _ and the backslash to match kColumnWhere's ESCAPE '\', so
// the term is a plain substring; e.g. 50%_off becomes %50\%\_off%.
std::string like_pattern(const std::string& term) {
  std::string out = "%";
  for (char c : term) {
    if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "%";
}

/// The values of "filters[name]", "filters[name][]" and "filters[name][N]", each also split on commas.
std::vector<std::string> filter_values(std::string_view query, std::string_view name) {
  std::vector<std::string> values;
  const std::string prefix = "filters[" + std::string{name} + "]";
  while (!query.empty()) {
    auto amp = query.find('&');
    auto pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    auto eq = pair.find('=');
    auto key = http::percent_decode(pair.substr(0, eq), true);
    // Keys are decoded before matching, so filters%5Bstatus%5D also counts.
    if (!key || key->rfind(prefix, 0) != 0) continue;
    const auto rest = std::string_view{*key}.substr(prefix.size());
    // After the prefix only nothing or a bracketed suffix is accepted, e.g. [] or [3]. A longer
    // name such as filters[statusx] is therefore not mistaken for filters[status].
    if (!rest.empty() && !(rest.front() == '[' && rest.back() == ']')) continue;
    // A key without '=' carries no value and is skipped.
    if (eq == std::string_view::npos) continue;
    auto value = http::percent_decode(pair.substr(eq + 1), true);
    if (!value) continue;
    std::string_view text{*value};
    while (!text.empty()) {
      auto comma = text.find(',');
      auto part = text.substr(0, comma);
      text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
      while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
      while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
      // Blank parts and the word no_tags are dropped, and read_page_query looks for no_tags on its
      // own. E.g. filters[status]=pending, completed gives pending and completed.
      if (!part.empty() && part != "no_tags") values.emplace_back(part);
    }
  }
  return values;
}

// Ends the request with a validation error keyed by the parameter name.
[[noreturn]] void bad_param(const std::string& name, const std::string& message) {
  http::fail_validation(Json{{name, {message}}});
}

// Accepts only plain digits, at most 18 of them, so stoll cannot overflow. A negative sign or any
// other character fails the whole request. The ids go back out as JSON array text for json_each.
std::optional<std::string> id_filter(std::string_view query, std::string_view name) {
  auto values = filter_values(query, name);
  if (values.empty()) return std::nullopt;
  std::vector<std::int64_t> ids;
  for (const auto& v : values) {
    if (v.size() > 18 || v.find_first_not_of("0123456789") != std::string::npos)
      bad_param("filters." + std::string{name}, "Identificador inválido.");
    ids.push_back(std::stoll(v));
  }
  return Json(ids).dump();
}

// Values are not checked against any list; a priority or status that matches no card simply
// filters everything out.
std::optional<std::string> text_filter(std::string_view query, std::string_view name) {
  auto values = filter_values(query, name);
  if (values.empty()) return std::nullopt;
  return Json(values).dump();
}

// Empty or the text null means no bound. Otherwise the text must parse as a day, and it is
// returned unchanged for SQL to compare as text.
std::optional<std::string> day_param(std::string_view query, const std::string& name) {
  auto value = http::query_param(query, name);
  if (!value || value->empty() || *value == "null") return std::nullopt;
  if (!http::parse_day(*value)) bad_param(name, "Data inválida; use aaaa-mm-dd.");
  return value;
}

// Requires 1 to 9 digits and a value of at least 1, so stoll cannot overflow. Larger values are
// clipped to max, e.g. per_page=500 with max 100 gives 100.
std::int64_t positive_param(std::string_view query, const std::string& name, std::int64_t fallback, std::int64_t max) {
  auto value = http::query_param(query, name);
  if (!value || value->empty()) return fallback;
  if (value->size() > 9 || value->find_first_not_of("0123456789") != std::string::npos || std::stoll(*value) < 1)
    bad_param(name, "Número inválido.");
  return std::min<std::int64_t>(std::stoll(*value), max);
}

// Unpadded URL-safe base64: the position of a character in this string is its 6-bit value.
constexpr std::string_view kBase64Url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Leftover bits are padded with zeros into one last character, e.g. 1 byte gives 2 characters and
// 2 bytes give 3. There are no '=' signs, so the cursor needs no escaping in a URL.
std::string base64url(std::string_view data) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (unsigned char byte : data) {
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out.push_back(kBase64Url[(bits >> count) & 0x3f]);
    }
  }
  if (count > 0) out.push_back(kBase64Url[(bits << (6 - count)) & 0x3f]);
  return out;
}

// Rejects any character outside the alphabet. Trailing bits short of a whole byte are dropped,
// which undoes base64url's padding.
std::optional<std::string> from_base64url(std::string_view text) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char ch : text) {
    const auto at = kBase64Url.find(ch);
    if (at == std::string_view::npos) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(at);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xff));
    }
  }
  return out;
}

/// The cursor after `offset` items, the last of them being `pivot_id`, in the query's order.
std::string make_cursor(const PageQuery& q, std::int64_t offset, std::int64_t pivot_id) {
  // Plain text like c1:40:123:title:a (offset, placement id, sort name, direction), encoded as one
  // token; read_cursor accepts exactly this shape.
  return base64url("c1:" + std::to_string(offset) + ":" + std::to_string(pivot_id) + ":" + q.sort_by + ":" +
                   (q.descending ? "d" : "a"));
}

/// The ORDER BY list of the chosen sort field, each expression taking the direction; the
/// placement id breaks ties.
std::string order_clause(const PageQuery& q) {
  // Splits the chosen expression at ", " and gives each part the direction, then adds p.id. E.g.
  // due_date descending gives c.due_date IS NULL DESC, c.due_date DESC, p.id DESC, which lists
  // undated cards first. Expects q.sort_by to name an entry of kSortFields, as read_page_query
  // ensures.
  const auto* field = std::find_if(std::begin(kSortFields), std::end(kSortFields),
                                   [&](const SortField& f) { return f.name == q.sort_by; });
  const std::string order{field->sql};
  const std::string direction = q.descending ? " DESC" : " ASC";
  std::string ordered;
  for (std::size_t start = 0;;) {
    auto comma = order.find(", ", start);
    ordered += order.substr(start, comma - start) + direction;
    if (comma == std::string::npos) break;
    ordered += ", ";
    start = comma + 2;
  }
  return ordered + ", p.id" + direction;
}

}  // namespace

// Checks length, alphabet and shape before using any field. The offset has at most 9 digits and
// the placement id at most 18, so stoll cannot overflow. Every failure ends with 400.
void read_cursor(PageQuery& q, std::string_view cursor) {
  static const std::regex shape(R"(c1:(\d{1,9}):(\d{1,18}):([a-z_]{1,20}):([ad]))");
  const auto invalid = [] { http::fail(Status::bad_request, "Cursor inválido."); };
  if (cursor.empty() || cursor.size() > 120) invalid();
  const auto text = from_base64url(cursor);
  std::smatch match;
  if (!text || !std::regex_match(*text, match, shape)) invalid();
  // A cursor holds a place in one order; read in another it would skip or repeat items.
  if (match[3].str() != q.sort_by || (match[4].str() == "d") != q.descending) invalid();
  q.after_offset = std::stoll(match[1].str());
  q.after_pivot = std::stoll(match[2].str());
}

// Bad values end the request through bad_param rather than being ignored; keys this code does not
// look for are ignored. The page is capped at 1,000,000 and per_page at 100. order is read without
// regard to case, and sort_by wins over sortBy.
PageQuery read_page_query(std::string_view query, std::string_view page_param, std::int64_t default_per_page) {
  PageQuery q;
  q.page = positive_param(query, std::string{page_param}, 1, 1'000'000);
  q.per_page = positive_param(query, "per_page", default_per_page, 100);
  if (auto order = http::query_param(query, "order"); order && !order->empty()) {
    std::string lower = *order;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower != "asc" && lower != "desc") bad_param("order", "Use asc ou desc.");
    q.descending = lower == "desc";
  }
  auto sort = http::query_param(query, "sort_by");
  if (!sort || sort->empty()) sort = http::query_param(query, "sortBy");
  if (sort && !sort->empty()) {
    const auto* field = std::find_if(std::begin(kSortFields), std::end(kSortFields),
                                     [&](const SortField& f) { return f.name == *sort; });
    if (field == std::end(kSortFields)) bad_param("sort_by", "Campo de ordenação desconhecido.");
    q.sort_by = std::string{field->name};
  }
  if (auto search = http::query_param(query, "search"); search) {
    std::string term = *search;
    while (!term.empty() && (term.front() == ' ')) term.erase(term.begin());
    while (!term.empty() && (term.back() == ' ')) term.pop_back();
    // The 200 limit is checked after only spaces are trimmed, so tabs count toward it.
    if (term.size() > 200) bad_param("search", "Busca muito longa.");
    if (!term.empty()) q.search = term;
  }
  q.responsible = id_filter(query, "responsible");
  q.priority = text_filter(query, "priority");
  q.tags = id_filter(query, "tags");
  q.status = text_filter(query, "status");
  q.created_by = id_filter(query, "created_by");
  // no_tags can arrive as no_tags=1, as filters[no_tags]=1, or as the word no_tags inside the tags
  // filter. filter_values drops that word from the tag ids, so it is looked for here instead.
  q.no_tags = http::query_param(query, "no_tags").value_or("") == "1" ||
              http::query_param(query, "filters[no_tags]").value_or("") == "1";
  for (const auto& value : filter_values(query, "tags"))
    if (value == "no_tags") q.no_tags = true;
  if (auto raw = http::query_param(query, "filters[tags]"); raw && raw->find("no_tags") != std::string::npos)
    q.no_tags = true;
  // Both due bounds are inclusive days, in the form aaaa-mm-dd.
  q.due_from = day_param(query, "duedate_from");
  q.due_to = day_param(query, "duedate_to");
  return q;
}

Json column_page(db::Connection& db, const Access& access, std::int64_t user_id, std::int64_t pipeline_id,
                 const PageQuery& q) {
  // A LIKE pattern is bound only when there is a search term; otherwise ?5 is NULL and the text
  // test passes.
  const std::optional<std::string> pattern = q.search ? std::optional{like_pattern(*q.search)} : std::nullopt;
  const bool sees_all = access.sees_private_cards();
  const std::int64_t env = access.environment.id;
  // The total uses the same bindings as the page, so it counts only the cards the filters and
  // private-card rules let through.
  auto total_row = db.query_one(std::string{"SELECT COUNT(*) AS n"} + kColumnWhere,
                                {pipeline_id, env, sees_all, user_id, pattern, q.responsible, q.priority, q.tags,
                                 q.no_tags, q.status, q.created_by, q.due_from, q.due_to});
  const auto total = total_row->integer("n");
  const std::string ordered = order_clause(q);
  // Where this page starts: after the cursor's item where it still is in this order (so that
  // cards added or removed above it neither repeat nor skip items), else at the cursor's count.
  std::int64_t start = (q.page - 1) * q.per_page;
  // ROW_NUMBER starts at 1, so the rank of the cursor's item equals the number of items up to and
  // including it, which is where the next page begins. E.g. an item now ranked 43 gives start 43.
  // If the item is gone or filtered out, the stored offset is used.
  if (q.after_pivot) {
    start = q.after_offset;
    auto at = db.query_one("SELECT n FROM (SELECT p.id AS pivot, ROW_NUMBER() OVER (ORDER BY " + ordered + ") AS n" +
                               kColumnWhere + ") WHERE pivot = ?14",
                           {pipeline_id, env, sees_all, user_id, pattern, q.responsible, q.priority, q.tags, q.no_tags,
                            q.status, q.created_by, q.due_from, q.due_to, *q.after_pivot});
    if (at) start = at->integer("n");
  }
  const auto rows =
      db.query(std::string{"SELECT p.*"} + kColumnWhere + " ORDER BY " + ordered + " LIMIT ?14 OFFSET ?15",
               {pipeline_id, env, sees_all, user_id, pattern, q.responsible, q.priority, q.tags, q.no_tags, q.status,
                q.created_by, q.due_from, q.due_to, q.per_page, start});
  std::vector<std::int64_t> ids;
  for (const auto& row : rows) ids.push_back(row.integer("card_id"));
  // The page keeps the order of the placement rows, not the order in which cards_json's queries
  // return them.
  const auto cards = cards_json(db, ids, user_id);
  std::map<std::int64_t, const Json*> by_id;
  for (const auto& card : cards) by_id[card["id"].get<std::int64_t>()] = &card;
  Json data = Json::array();
  for (const auto& row : rows)
    if (auto it = by_id.find(row.integer("card_id")); it != by_id.end()) data.push_back(item_json(row, *it->second));
  // At least 1 even when the total is 0; e.g. a total of 41 with 20 per page gives 3.
  const auto last_page = std::max<std::int64_t>(1, (total + q.per_page - 1) / q.per_page);
  const auto end = start + static_cast<std::int64_t>(rows.size());
  // The next cursor points after the last placement of this page, and only when more items remain
  // past it.
  const bool has_more = !rows.empty() && end < total;
  // current_page comes from start, so a cursor page reports the page it falls in. E.g. start 45
  // with 20 per page gives 3, capped at last_page.
  return Json{{"data", data},
              {"total", total},
              {"current_page", std::min(last_page, start / q.per_page + 1)},
              {"last_page", last_page},
              {"per_page", q.per_page},
              {"next_cursor", has_more ? Json(make_cursor(q, end, rows.back().integer("id"))) : Json(nullptr)},
              {"has_more", has_more}};
}

// ---- positions --------------------------------------------------------------------------
//
// A column's order is its placements' sort_card keys, ascending. Keys leave gaps (kGap apart
// when the column is numbered), so a move writes one row: the moved placement takes a key
// between its new neighbours'. Only when two neighbours' keys touch is the column numbered
// again, which is rare. A placement out of any order (in the trash, or on no column) has none.

namespace {

// The spacing of keys after numbering, and the step taken past either end of a column.
constexpr std::int64_t kGap = 1024;

// The key at a 0-based index in key order, or nullopt past the end; keyless placements are not
// counted.
std::optional<std::int64_t> key_at(db::Connection& db, std::int64_t pipeline_id, std::int64_t index) {
  auto row = db.query_one(
      "SELECT sort_card FROM card_pivots WHERE pipeline_id = ? AND sort_card IS NOT NULL ORDER BY sort_card LIMIT 1 "
      "OFFSET ?",
      {pipeline_id, index});
  if (!row) return std::nullopt;
  return row->integer("sort_card");
}

// Counts only keyed placements, so a detached placement does not count itself.
std::int64_t positioned(db::Connection& db, std::int64_t pipeline_id) {
  return db
      .query_one("SELECT COUNT(*) AS n FROM card_pivots WHERE pipeline_id = ? AND sort_card IS NOT NULL", {pipeline_id})
      ->integer("n");
}

/// Gives a placement (already in the column, without a key) a key between lo and hi, the keys
/// of its neighbours at index - 1 and index; numbers the column again when they touch.
void insert_between(db::Connection& db, std::int64_t pivot_id, std::int64_t pipeline_id, std::optional<std::int64_t> lo,
                    std::optional<std::int64_t> hi, std::int64_t index) {
  // E.g. neighbours 1024 and 2048 give 1536. Neighbours 1024 and 1025 leave no room, so the column
  // is numbered again. A placement going past either end steps kGap beyond the outer key, and one
  // in an empty column starts at kGap.
  std::optional<std::int64_t> key;
  if (!lo && !hi)
    key = kGap;
  else if (!hi)
    key = *lo + kGap;
  else if (!lo)
    key = *hi - kGap;
  else if (*hi - *lo >= 2)
    key = *lo + (*hi - *lo) / 2;
  if (key) {
    db.exec("UPDATE card_pivots SET sort_card = ? WHERE id = ?", {*key, pivot_id});
    return;
  }
  // The placement's key is still NULL, so the order read here leaves it out; it is inserted at
  // index, and all keys are rewritten as 1024, 2048 and so on.
  auto order = column_order(db, pipeline_id);
  order.insert(order.begin() + std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(order.size())), pivot_id);
  write_order(db, pipeline_id, order);
}

/// Takes a placement out of its column's order and into the given column, without a key yet.
void detach(db::Connection& db, std::int64_t pivot_id, std::int64_t pipeline_id) {
  // Clearing the key first keeps the placement out of the counts and neighbour lookups that
  // follow, so its old key is never taken as a neighbour.
  db.exec("UPDATE card_pivots SET pipeline_id = ?, sort_card = NULL WHERE id = ?", {pipeline_id, pivot_id});
}

}  // namespace

// Placements without a key are left out; id breaks ties.
std::vector<std::int64_t> column_order(db::Connection& db, std::int64_t pipeline_id) {
  std::vector<std::int64_t> ids;
  for (const auto& row :
       db.query("SELECT id FROM card_pivots WHERE pipeline_id = ? AND sort_card IS NOT NULL ORDER BY sort_card, id",
                {pipeline_id}))
    ids.push_back(row.integer("id"));
  return ids;
}

// A listed placement that is not on this column is not updated, because of the pipeline_id check.
// A placement on the column but missing from the list ends up without a key.
void write_order(db::Connection& db, std::int64_t pipeline_id, const std::vector<std::int64_t>& pivots) {
  // Keys are unique per column, so the column first lets go of its keys, then takes new ones.
  db.exec("UPDATE card_pivots SET sort_card = NULL WHERE pipeline_id = ? AND sort_card IS NOT NULL", {pipeline_id});
  // Keys restart from kGap, e.g. three placements get 1024, 2048 and 3072.
  std::int64_t key = 0;
  for (auto id : pivots)
    db.exec("UPDATE card_pivots SET sort_card = ? WHERE id = ? AND pipeline_id = ?", {key += kGap, id, pipeline_id});
}

// A negative index means the end, and an index past the end is clipped to it. Returns the 0-based
// position used, e.g. index 10 in a column holding 3 other keyed placements gives 3.
std::int64_t place(db::Connection& db, std::int64_t pivot_id, std::int64_t pipeline_id, std::int64_t index) {
  detach(db, pivot_id, pipeline_id);
  const auto count = positioned(db, pipeline_id);
  const auto at = index < 0 ? count : std::min(index, count);
  const auto lo = at > 0 ? key_at(db, pipeline_id, at - 1) : std::nullopt;
  const auto hi = at < count ? key_at(db, pipeline_id, at) : std::nullopt;
  insert_between(db, pivot_id, pipeline_id, lo, hi, at);
  return at;
}

// Unlike place, a negative index here means the top rather than the end.
std::int64_t move(db::Connection& db, std::int64_t pivot_id, std::int64_t pipeline_id, std::int64_t index) {
  return place(db, pivot_id, pipeline_id, std::max<std::int64_t>(index, 0));
}

// Counts placements with a smaller key in the same column. A keyless placement compares as unknown
// and is never counted, and a keyless pivot gives 0.
std::int64_t index_in_column(db::Connection& db, std::int64_t pivot_id) {
  return db
      .query_one(
          "SELECT COUNT(*) AS n FROM card_pivots o JOIN card_pivots p ON p.id = ? WHERE o.pipeline_id = p.pipeline_id "
          "AND o.sort_card < p.sort_card",
          {pivot_id})
      ->integer("n");
}

// Places next to after when it is given, otherwise before it. Either one must be a keyed placement
// in the target column, since its key is read directly. The key on the far side is the next or
// previous key in the column, or none at an end. Returns the new 0-based index.
std::int64_t move_beside(db::Connection& db, std::int64_t pivot_id, std::int64_t pipeline_id,
                         std::optional<std::int64_t> after, std::optional<std::int64_t> before) {
  detach(db, pivot_id, pipeline_id);
  const auto key_of = [&](std::int64_t id) { return find_pivot(db, id)->integer("sort_card"); };
  std::optional<std::int64_t> lo, hi;
  std::int64_t at = 0;
  if (after) {
    lo = key_of(*after);
    if (auto next = db.query_one("SELECT MIN(sort_card) AS k FROM card_pivots WHERE pipeline_id = ? AND sort_card > ?",
                                 {pipeline_id, *lo});
        next && !next->is_null("k"))
      hi = next->integer("k");
    // The moved placement has already lost its key, so after's index plus one is the new slot.
    at = index_in_column(db, *after) + 1;
  } else {
    hi = key_of(*before);
    if (auto previous = db.query_one(
            "SELECT MAX(sort_card) AS k FROM card_pivots WHERE pipeline_id = ? AND sort_card < ?", {pipeline_id, *hi});
        previous && !previous->is_null("k"))
      lo = previous->integer("k");
    at = index_in_column(db, *before);
  }
  insert_between(db, pivot_id, pipeline_id, lo, hi, at);
  return at;
}

// The placement stays on its column but drops out of the order and out of column pages, since
// kColumnWhere requires a key.
void unplace(db::Connection& db, std::int64_t pivot_id) {
  db.exec("UPDATE card_pivots SET sort_card = NULL WHERE id = ?", {pivot_id});
}

// Gives the card a fresh uuid. A placement is made only when a pipeline is given; it is marked
// home (default_environment 1) and keyed by place, at index 0 for top, otherwise -1, meaning the
// end. Without a pipeline, pivot_id and position are not set here.
CreatedCard create_card(db::Connection& db, const NewCard& c) {
  db.exec(
      "INSERT INTO cards (uuid, enterprise_id, title, description, annotation, priority, due_date, date, user_id, "
      "pipeline_id, parent_card_id, checklist, private) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {crypto::uuid_v4(), c.enterprise_id, c.title, c.description, c.annotation, c.priority, c.due_date, c.date,
       c.user_id, c.pipeline_id, c.parent_card_id, c.checklist, c.is_private});
  CreatedCard created;
  created.card_id = db.last_insert_id();
  if (c.pipeline_id) {
    // At the end the next free position is taken directly; at the top the column is renumbered.
    db.exec(
        "INSERT INTO card_pivots (card_id, environment_id, pipeline_id, sort_card, default_environment) VALUES "
        "(?, ?, ?, NULL, 1)",
        {created.card_id, c.environment_id, *c.pipeline_id});
    created.pivot_id = db.last_insert_id();
    created.position = place(db, created.pivot_id, *c.pipeline_id, c.top ? 0 : -1);
  }
  return created;
}

// The id is read before the permission insert, which would change last_insert_id. INSERT OR IGNORE
// leaves any existing permission row for the creator as it is.
std::int64_t create_environment(db::Connection& db, std::int64_t enterprise_id, std::int64_t creator,
                                const std::string& name, const std::string& privacy, const std::string& photo,
                                const std::string& color) {
  db.exec(
      "INSERT INTO environments (uuid, enterprise_id, name, privacy, photo, color, created_by) VALUES (?, ?, ?, ?, ?, "
      "?, ?)",
      {crypto::uuid_v4(), enterprise_id, name, privacy, photo, color, creator});
  const auto id = db.last_insert_id();
  db.exec(
      "INSERT OR IGNORE INTO environment_permissions (environment_id, user_id, role_environment) VALUES (?, ?, "
      "'owner')",
      {id, creator});
  return id;
}

// enterprise_id is copied from the environment in the same statement. Without an explicit sort the
// column goes after the highest one, e.g. sorts 0, 1 and 4 give 5. In an empty environment MAX is
// NULL, so the sort is 0.
std::int64_t create_pipeline(db::Connection& db, std::int64_t environment_id, const std::string& name,
                             const std::string& color, const std::string& photo, bool hide,
                             std::optional<std::int64_t> sort) {
  db.exec(
      "INSERT INTO pipelines (environment_id, enterprise_id, name, sort, color, photo, hide) SELECT e.id, "
      "e.enterprise_id, ?, COALESCE(?, (SELECT MAX(sort) + 1 FROM pipelines WHERE environment_id = e.id), 0), ?, ?, ? "
      "FROM environments e WHERE e.id = ?",
      {name, sort, color, photo, hide, environment_id});
  return db.last_insert_id();
}

}  // namespace kvor::workspace
