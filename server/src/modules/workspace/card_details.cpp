// The task panel's reads and writes: the detailed card with its context, the rich content,
// the status with the pending-items rule, and the plan's assignee limit.
#include "modules/workspace/card_details.hpp"

#include "http/dates.hpp"
#include "modules/enterprises/store.hpp"
#include "modules/workspace/blocks.hpp"
#include "modules/workspace/common.hpp"
#include "modules/workspace/routes.hpp"

namespace kvor::modules::workspace {

// Joins the enterprise to its plan's limit row for the key. A missing enterprise, missing row or
// null value all give nullopt, which callers read as no limit.
std::optional<std::int64_t> plan_limit(db::Connection& db, std::int64_t enterprise_id, std::string_view key) {
  auto row = db.query_one(
      "SELECT l.value FROM enterprises e JOIN plan_limits l ON l.plan_name = e.plan_name AND l.key = ? WHERE e.id = ?",
      {std::string{key}, enterprise_id});
  if (!row || row->is_null("value")) return std::nullopt;
  return row->integer("value");
}

// Passes when there is no limit or usage + adding stays within it. Example: limit 3, usage 2,
// adding 1 gives 3 and passes; adding 2 gives 4 and ends in 403 with code PLAN_LIMIT_REACHED and
// the usage, limit and new count in the details.
void check_assignee_limit(db::Connection& db, std::int64_t enterprise_id, std::int64_t usage, std::int64_t adding) {
  const auto limit = plan_limit(db, enterprise_id, "task_assignees");
  if (!limit || usage + adding <= *limit) return;
  throw http::HttpError{
      Status::forbidden, "Limite de responsáveis atingido neste plano (" + std::to_string(*limit) + " por tarefa)",
      Json::array(
          {Json{{"type", "limit"}, {"key", "task_assignees"}, {"usage", usage}, {"limit", *limit}, {"new", adding}}}),
      "PLAN_LIMIT_REACHED"};
}

// Keeps the digits, skips the separators space, "-", ".", "(" and ")", and refuses any other
// character. A "+" is accepted only as the first non-blank character, so "++1" fails. A non-empty
// result must have 10 to 15 digits: "(11) 2345-6789" gives "1123456789", while "123-456" is
// refused. Input with no digits returns an empty string, not nullopt.
std::optional<std::string> phone_digits(std::string_view text) {
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9')
      digits.push_back(c);
    else if (c == '+' && digits.empty() && text.find_first_not_of(" ", 0) == i)
      continue;
    else if (c != ' ' && c != '-' && c != '.' && c != '(' && c != ')')
      return std::nullopt;
  }
  if (!digits.empty() && (digits.size() < 10 || digits.size() > 15)) return std::nullopt;
  return digits;
}

namespace {

/// A card by id or uuid, also when it is in the trash (the panel shows it read-only).
db::Row any_card(db::Connection& db, const Ref& ref) {
  // The numeric id is used when the ref has one, the uuid otherwise; there is no deleted_at
  // filter, and a missing row ends in a 404.
  auto card = ref.id ? db.query_one("SELECT * FROM cards WHERE id = ?", {*ref.id})
                     : db.query_one("SELECT * FROM cards WHERE uuid = ?", {ref.uuid});
  if (!card) http::fail(Status::not_found, "Tarefa não encontrada.");
  return std::move(*card);
}

/// The open work below a card: subtasks and checklist items not completed, at any depth.
struct Pending {
  // Each list holds at most kPendingListed items; the totals count all. ids holds every pending
  // id, uncapped, since finishing acts on all of them.
  Json subtasks = Json::array();
  Json checklist = Json::array();
  std::int64_t subtask_total = 0;
  std::int64_t checklist_total = 0;
  std::vector<std::int64_t> ids;
};

constexpr std::int64_t kPendingListed = 50;

// The recursive query starts with direct children at depth 1 and follows descendants down to depth
// 32. Deleted cards are skipped at every level, so a deleted card's subtree is never reached.
// Completed cards still carry the recursion, so their open descendants count, but only rows
// without date_conclusion are returned. Ordering by depth, then id, fills the capped lists with
// the shallowest items first.
Pending pending_of(db::Connection& db, std::int64_t card_id) {
  Pending out;
  const auto rows = db.query(
      "WITH RECURSIVE tree(id, depth) AS (SELECT id, 1 FROM cards WHERE parent_card_id = ? AND deleted_at IS NULL "
      "UNION ALL SELECT c.id, t.depth + 1 FROM cards c JOIN tree t ON c.parent_card_id = t.id WHERE c.deleted_at IS "
      "NULL AND t.depth < 32) SELECT c.id, c.uuid, c.title, c.priority, c.checklist, t.depth, (SELECT "
      "group_concat(u.name, ', ') FROM responsables r JOIN users u ON u.id = r.user_id WHERE r.card_id = c.id) AS "
      "assignees FROM tree t JOIN cards c ON c.id = t.id WHERE c.date_conclusion IS NULL ORDER BY t.depth, c.id",
      {card_id});
  for (const auto& row : rows) {
    out.ids.push_back(row.integer("id"));
    // A nonzero checklist column makes the row a checklist item; every other row is a subtask.
    const bool item = row.integer("checklist") != 0;
    auto& total = item ? out.checklist_total : out.subtask_total;
    auto& list = item ? out.checklist : out.subtasks;
    ++total;
    // Past the cap an item is counted but not listed: 70 open subtasks give a list of 50 and a
    // subtasks total of 70.
    if (static_cast<std::int64_t>(list.size()) >= kPendingListed) continue;
    list.push_back({{"id", row.integer("id")},
                    {"uuid", row.text("uuid")},
                    {"title", row.text("title")},
                    {"priority", row.is_null("priority") ? Json(nullptr) : Json(row.text("priority"))},
                    {"depth", row.integer("depth")},
                    {"assignees", row.text("assignees")}});
  }
  return out;
}

Json pending_json(const Pending& pending) {
  return Json{{"subtasks", pending.subtasks},
              {"checklist", pending.checklist},
              {"totals", {{"subtasks", pending.subtask_total}, {"checklist", pending.checklist_total}}}};
}

/// "yyyy-MM-dd HH:mm:ss" (a bare day reads as its midnight), null for none; 422 otherwise.
std::optional<std::string> moment(Fields& fields, const Json& body, std::string_view name) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null() || (it->is_string() && it->get<std::string>().empty())) return std::nullopt;
  auto value = fields.text(name, false, 25);
  if (auto day_time = http::parse_day_time(value)) return day_time;
  if (auto day = http::parse_day(value)) return *day + " 00:00:00";
  fields.add(name, "Data inválida; use aaaa-mm-dd hh:mm:ss.");
  return std::nullopt;
}

// Conclusion wins over progress; with neither set the card is pending.
std::string status_name(const std::optional<std::string>& conclusion, const std::optional<std::string>& progress) {
  if (conclusion) return "completed";
  if (progress) return "in_progress";
  return "pending";
}

/// The ancestors of a card from the top one down: the board first, then {uuid, title} each.
Json breadcrumb(db::Connection& db, const db::Row& card, const Access& access) {
  Json chain = Json::array();
  std::int64_t current = card.is_null("parent_card_id") ? 0 : card.integer("parent_card_id");
  for (int depth = 0; depth < 32 && current != 0; ++depth) {
    auto row = db.query_one("SELECT id, uuid, title, parent_card_id FROM cards WHERE id = ?", {current});
    if (!row) break;
    chain.insert(chain.begin(),
                 Json{{"id", row->integer("id")}, {"uuid", row->text("uuid")}, {"title", row->text("title")}});
    current = row->is_null("parent_card_id") ? 0 : row->integer("parent_card_id");
  }
  Json root = access.environment.id == 0 ? Json{{"type", "private"}}
                                         : Json{{"type", "environment"},
                                                {"id", access.environment.id},
                                                {"uuid", access.environment.uuid},
                                                {"name", access.environment.name}};
  chain.insert(chain.begin(), root);
  return chain;
}

std::int64_t assignee_count(db::Connection& db, std::int64_t card_id) {
  return db.query_one("SELECT COUNT(*) AS n FROM responsables WHERE card_id = ?", {card_id})->integer("n");
}

void touch(db::Connection& db, std::int64_t card_id) {
  db.exec("UPDATE cards SET updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') WHERE id = ?", {card_id});
}

/// Parses a bounded query number (1..max), else the default.
std::int64_t limit_param(std::string_view query, std::string_view name, std::int64_t fallback, std::int64_t max) {
  auto text = http::query_param(query, name);
  if (!text || text->empty()) return fallback;
  if (text->size() > 4 || text->find_first_not_of("0123456789") != std::string::npos || *text == "0")
    http::fail_validation(Json{{std::string{name}, {"Número inválido."}}});
  return std::min<std::int64_t>(std::stoll(*text), max);
}

}  // namespace

void register_card_detail_routes(http::Router& router, app::ServerContext& ctx) {
  router.add(Verb::get, "/api/card/v2/:uuid", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = parse_ref(c.param("uuid"), "uuid");
    // include is searched as a substring, so "history,comments" turns on both parts.
    const auto include = http::query_param(c.query, "include").value_or("");
    const auto history_limit = limit_param(c.query, "history_limit", 30, 200);
    const auto comments_limit = limit_param(c.query, "comments_limit", 20, 100);
    return ok(
        c, read(ctx, [&](db::Connection& db) {
          auto card = any_card(db, ref);
          const auto access = card_access(db, user.id, card, Level::view);
          const auto id = card.integer("id");
          Json json = card_json(db, id, user.id);
          // The attachment count is also sent under annexes_count.
          json["annexes_count"] = json.value("attachments_count", 0);
          Json environment = nullptr;
          Json inputs = Json::array();
          // Only environment cards get the environment and its input definitions; other cards get
          // null and an empty list.
          if (access.environment.id != 0) {
            environment = environment_json(db, access, user.id);
            for (const auto& row : db.query("SELECT * FROM input_cards WHERE environment_id = ? ORDER BY sort, id",
                                            {access.environment.id}))
              inputs.push_back(input_json(db, row));
          }
          const bool deleted = !card.is_null("deleted_at");
          Json role = nullptr;
          // my_role is filled only for private tasks, and only when the caller does not own the
          // card; it is read from the caller's responsables row on the task's root card.
          if (auto task = private_task(db, id)) {
            if (card.integer("user_id") != user.id)
              if (auto row = db.query_one("SELECT role FROM responsables WHERE card_id = ? AND user_id = ?",
                                          {task->root_id, user.id});
                  row && !row->is_null("role"))
                role = row->text("role");
          }
          Json answer{{"card", json},
                      {"environment", environment},
                      {"environment_inputs", inputs},
                      {"content_inputs", json["inputs"]},
                      {"files", Json::array()},
                      {"breadcrumb", breadcrumb(db, card, access)},
                      {"my_role", role},
                      {"permissions",
                       {{"level", level_name(access.level)},
                        {"can_edit", !deleted && access.at_least(Level::edit)},
                        {"can_comment", !deleted && access.at_least(Level::comment)}}}};
          const auto limit = plan_limit(db, card.integer("enterprise_id"), "task_assignees");
          answer["plan_limits"] = {
              {"task_assignees", {{"usage", assignee_count(db, id)}, {"limit", limit ? Json(*limit) : Json(nullptr)}}}};
          if (include.find("history") != std::string::npos)
            answer["history"] = {{"data", card_history(db, id, history_limit)}};
          if (include.find("comments") != std::string::npos) answer["comments"] = card_comments(db, id, comments_limit);
          if (access.environment.id != 0) answer["event_seq"] = event_seq(db, access.environment.id);
          return answer;
        }));
  });

  router.add(Verb::put, "/api/card/content", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    // card_id is checked before the content, so a missing id is reported even when the content is
    // also wrong.
    const auto card_id = fields.integer("card_id");
    fields.check();
    // The content arrives as the block list itself, or as its JSON text; null or "" clears it.
    std::optional<std::string> stored;
    const auto it = body.find("content");
    // The key must be present: leaving it out is a 422, while null or "" means clear, which leaves
    // stored empty and writes NULL.
    if (it == body.end()) http::fail_validation(Json{{"content", {"O campo é obrigatório."}}});
    if (!it->is_null() && !(it->is_string() && it->get_ref<const std::string&>().empty())) {
      Json blocks = *it;
      if (it->is_string()) {
        // Content sent as text is parsed, validated as a block list, and stored as the
        // re-serialized value, so surrounding whitespace in the text is not kept.
        auto parsed = http::read_json(it->get_ref<const std::string&>());
        if (!parsed.ok()) http::fail_validation(Json{{"content", {"O conteúdo deve ser uma lista de blocos."}}});
        blocks = std::move(parsed.value);
      }
      if (auto error = block_list_error(blocks)) http::fail_validation(Json{{"content", {*error}}});
      stored = blocks.dump();
    }
    // mentions is checked only for shape: at most 100 elements, each an integer or an object.
    if (auto m = body.find("mentions"); m != body.end() && !m->is_null()) {
      if (!m->is_array() || m->size() > 100 ||
          !std::all_of(m->begin(), m->end(), [](const Json& v) { return v.is_number_integer() || v.is_object(); }))
        http::fail_validation(Json{{"mentions", {"Informe uma lista de pessoas."}}});
    }
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                auto card = require_card(db, Ref{*card_id, {}});
                card_access(db, user.id, card, Level::edit);
                // Unchanged content returns the card without writing, touching, broadcasting or
                // adding history.
                if (card.optional_text("content") == stored) return Json{{"card", card_json(db, *card_id, user.id)}};
                // Order here: write, bump updated_at, push the update, then record and push the
                // history entry.
                db.exec("UPDATE cards SET content = ? WHERE id = ?", {stored, *card_id});
                touch(db, *card_id);
                out.card_updated(db, *card_id, user.id);
                out.history_appended(db, *card_id,
                                     append_history(db, *card_id, user.id, "update", "content", nullptr, nullptr));
                return Json{{"card", card_json(db, *card_id, user.id)}};
              }));
  });

  router.add(Verb::put, "/api/card/finish", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto card_id = fields.integer("card_id");
    // Both moments are optional. Sending neither reopens the card as pending; sending only
    // progress marks it in progress.
    const auto conclusion = moment(fields, body, "date_conclusion");
    const auto progress = moment(fields, body, "progress");
    fields.check();
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                auto card = require_card(db, Ref{*card_id, {}});
                card_access(db, user.id, card, Level::edit);
                // Completion is blocked while any descendant is open; the 422 carries the code
                // pending_items and the same lists pending-children returns.
                if (conclusion) {
                  const auto pending = pending_of(db, *card_id);
                  if (!pending.ids.empty())
                    throw http::HttpError{Status::unprocessable_entity, "Existem pendências nesta tarefa",
                                          Json::object(), "pending_items",
                                          Json{{"error", "pending_items"}, {"pending", pending_json(pending)}}};
                }
                const auto before = status_name(card.optional_text("date_conclusion"), card.optional_text("progress"));
                // A conclusion clears progress, so a completed card never keeps an in-progress
                // mark.
                const auto after = status_name(conclusion, conclusion ? std::nullopt : progress);
                db.exec(
                    "UPDATE cards SET date_conclusion = ?, progress = ?, status_changed_at = strftime('%Y-%m-%d "
                    "%H:%M:%S', 'now') WHERE id = ?",
                    {conclusion, conclusion ? std::nullopt : progress, *card_id});
                touch(db, *card_id);
                out.card_updated(db, *card_id, user.id);
                // The row, updated_at and status_changed_at are written and the update is pushed
                // even when the status name stays the same, e.g. in_progress sent again; only the
                // history entry is skipped.
                if (before != after)
                  out.history_appended(db, *card_id,
                                       append_history(db, *card_id, user.id, "alter", "status", before, after));
                return Json{{"card", card_json(db, *card_id, user.id)}};
              }));
  });

  router.add(Verb::get, "/api/card/:id/pending-children", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = parse_ref(c.param("id"), "id");
    return ok(c, read(ctx, [&](db::Connection& db) {
                auto card = require_card(db, ref);
                // Reading the pending work needs only view access, while finishing it below needs
                // edit.
                card_access(db, user.id, card, Level::view);
                return Json{{"pending", pending_json(pending_of(db, card.integer("id")))}};
              }));
  });

  router.add(Verb::post, "/api/card/:id/finish-all-pending", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = parse_ref(c.param("id"), "id");
    return ok(c, change(ctx, c, [&](db::Connection& db, Outbox& out) {
                auto card = require_card(db, ref);
                const auto id = card.integer("id");
                card_access(db, user.id, card, Level::edit);
                const auto pending = pending_of(db, id);
                // Every pending descendant is completed, not only the 50 listed, and each gets its
                // own history entry; those entries are written but not pushed.
                for (auto child : pending.ids) {
                  db.exec(
                      "UPDATE cards SET date_conclusion = strftime('%Y-%m-%d %H:%M:%S', 'now'), status_changed_at = "
                      "strftime('%Y-%m-%d %H:%M:%S', 'now'), updated_at = strftime('%Y-%m-%d %H:%M:%S', 'now') "
                      "WHERE id = ?",
                      {child});
                  append_history(db, child, user.id, "alter", "status", "pending", "completed");
                }
                // With nothing pending, nothing is written or pushed, and the reply reports 0. The
                // card itself is never concluded here; the history entry records how many items
                // were completed.
                if (!pending.ids.empty()) {
                  touch(db, id);
                  out.card_updated(db, id, user.id);
                  out.history_appended(db, id,
                                       append_history(db, id, user.id, "update", "pending_items", nullptr,
                                                      static_cast<std::int64_t>(pending.ids.size())));
                }
                return Json{{"message", "Pendências concluídas"},
                            {"completed", static_cast<std::int64_t>(pending.ids.size())},
                            {"card", card_json(db, id, user.id)}};
              }));
  });
}

}  // namespace kvor::modules::workspace
