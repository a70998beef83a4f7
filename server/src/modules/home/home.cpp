/*
 * Builds the caller's dashboard summary for one enterprise: open cards counted as pending or in
 * progress, an agenda of cards due soon or overdue, and a list of high-priority cards. The route
 * finds the enterprise from a query parameter or header and defers the database work. Inside that
 * work, membership is checked before summary reads the cards assigned to the user. summary scans
 * recent assignments once, skipping cards in environments the user can no longer see and cards
 * already finished, then sorts and caps the two lists.
 */
#include "modules/home/home.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "auth/sessions.hpp"
#include "http/input.hpp"
#include "modules/enterprises/store.hpp"
#include "modules/workspace/access.hpp"

namespace kvor::modules::home {

using http::Context;
using http::Json;
using http::Status;
using http::Verb;

namespace {

// Keeps the due date and priority beside the built JSON so the lists sort without reading back
// from it.
struct Item {
  Json json;
  std::string due;
  std::string priority;
};

// Ranks priority text. Only ranks 0 and 1 enter the priorities list; any other text, including
// empty, is 2.
int urgency(const std::string& priority) {
  if (priority == "Urgente") return 0;
  if (priority == "Alta") return 1;
  return 2;
}

// A card in a column with one of these names counts as finished, even without a conclusion date.
bool done_column(const std::string& name) {
  return name == "Concluído" || name == "Concluido" || name == "Done" || name == "Entregue";
}

Json summary(db::Connection& db, std::int64_t user_id, std::int64_t enterprise_id) {
  // Gives midnight at the start of day kAgendaDays+1 from now, by SQLite's UTC clock. A due date
  // below it falls within the next kAgendaDays days or is already past. Text comparison works
  // because this format sorts year first.
  const auto cutoff =
      db.query_one("SELECT strftime('%Y-%m-%d 00:00:00', 'now', ?) AS at", {"+" + std::to_string(kAgendaDays + 1) + " day"})
          ->text("at");
  // Reads the newest cards first, up to kMaxScannedCards, so older assignments beyond the cap are
  // left out of every count. first_sort is the lowest sort among the environment's visible
  // columns.
  const auto rows = db.query(
      "SELECT c.id, c.uuid, c.title, c.due_date, c.priority, c.progress, c.private, c.updated_at, c.date_conclusion, "
      "p.name AS pipeline_name, p.sort AS pipeline_sort, e.id AS env_id, e.uuid AS env_uuid, e.name AS env_name, "
      "e.color AS env_color, e.photo AS env_photo, "
      "(SELECT MIN(p2.sort) FROM pipelines p2 WHERE p2.environment_id = e.id AND p2.hide = 0) AS first_sort "
      "FROM responsables r JOIN cards c ON c.id = r.card_id JOIN pipelines p ON p.id = c.pipeline_id "
      "JOIN environments e ON e.id = p.environment_id "
      "WHERE r.user_id = ? AND c.enterprise_id = ? AND c.deleted_at IS NULL AND e.deleted_at IS NULL "
      "ORDER BY c.id DESC LIMIT ?",
      {user_id, enterprise_id, static_cast<std::int64_t>(kMaxScannedCards)});

  // Caches each environment's access check so level_in runs once per environment, however many
  // cards share it.
  std::map<std::int64_t, bool> visible;  // environment id → the user may view it
  std::int64_t pending = 0, progress = 0;
  std::vector<Item> agenda, priorities;
  for (const auto& row : rows) {
    const auto env_id = row.integer("env_id");
    auto seen = visible.find(env_id);
    if (seen == visible.end())
      seen = visible.emplace(env_id, workspace::level_in(db, user_id, env_id) != workspace::Level::none).first;
    if (!seen->second) continue;  // assigned once, but no longer on the board
    const auto column = row.text("pipeline_name");
    if (!row.is_null("date_conclusion") || done_column(column)) continue;
    const auto progress_text = row.optional_text("progress").value_or("");
    // A card counts as started when its column is not the first visible one, or when its progress
    // is set to something other than "0". With no visible columns, first_sort is taken as 0.
    const bool started = row.integer("pipeline_sort") != (row.is_null("first_sort") ? 0 : row.integer("first_sort")) ||
                         (!progress_text.empty() && progress_text != "0");
    // The conditional yields a reference to one of the two counters, so exactly one of them is
    // incremented.
    ++(started ? progress : pending);

    const auto due = row.optional_text("due_date").value_or("");
    const auto priority = row.optional_text("priority").value_or("");
    const bool is_private = row.integer("private") != 0;
    Json item{{"id", row.integer("id")},
              {"uuid", row.text("uuid")},
              {"title", row.text("title")},
              {"due_date", due.empty() ? Json(nullptr) : Json(due)},
              {"priority", priority.empty() ? Json(nullptr) : Json(priority)},
              {"progress", progress_text.empty() ? Json(nullptr) : Json(progress_text)},
              {"pipeline", {{"name", column}}},
              {"updated_at", row.text("updated_at")},
              {"is_private", is_private},
              {"environment",
               {{"id", env_id},
                {"uuid", row.text("env_uuid")},
                {"name", row.text("env_name")},
                {"color", row.text("env_color")},
                {"photo", row.text("env_photo")}}}};
    // Overdue cards are included, since only the upper bound is checked. agenda takes a copy
    // before item is moved into priorities on the next line.
    if (!due.empty() && due < cutoff) agenda.push_back({item, due, priority});
    if (urgency(priority) < 2) priorities.push_back({std::move(item), due, priority});
  }
  // A stable sort keeps the newest-first order among cards with equal due text.
  std::stable_sort(agenda.begin(), agenda.end(), [](const Item& a, const Item& b) { return a.due < b.due; });
  // most urgent first; within a level, the nearest due date first and undated last
  std::stable_sort(priorities.begin(), priorities.end(), [](const Item& a, const Item& b) {
    if (urgency(a.priority) != urgency(b.priority)) return urgency(a.priority) < urgency(b.priority);
    // A dated card sorts before an undated one.
    if (a.due.empty() != b.due.empty()) return b.due.empty();
    return a.due < b.due;
  });
  auto list = [](const std::vector<Item>& items, std::size_t limit) {
    Json out = Json::array();
    for (std::size_t i = 0; i < items.size() && i < limit; ++i) out.push_back(items[i].json);
    return out;
  };
  return Json{{"pending_cards", pending},
              {"progress_cards", progress},
              // chats and meetings are not kept by this server yet: nothing to count
              {"unread_messages", 0},
              {"meets", Json::array()},
              {"agenda", list(agenda, kMaxAgendaItems)},
              {"priorities", list(priorities, kMaxPriorityItems)}};
}

}  // namespace

void register_routes(http::Router& router, app::ServerContext& ctx) {
  // The summary is always the caller's own: a `user_id` parameter is ignored.
  router.add(Verb::get, "/api/dashboard/info", [&ctx](Context& c) -> http::Reply {
    const auto user = auth::require_user(ctx, c);
    // Uses enterprise_uuid, or the X-Enterprise-Id header when that parameter is missing or empty.
    auto uuid = http::query_param(c.query, "enterprise_uuid").value_or("");
    if (uuid.empty()) uuid = http::header(c.request, "X-Enterprise-Id");
    if (uuid.empty()) http::fail(Status::unprocessable_entity, "Informe a empresa.");
    // The deferred work copies user and uuid, so it relies on none of this handler's locals, and
    // it answers through the later context's request.
    return http::Deferred{[&ctx, user, uuid](Context& later) {
      auto data = ctx.db.with([&](db::Connection& db) {
        // The enterprise id passed to summary comes from the confirmed membership, never from the
        // request directly.
        const auto membership = enterprises::require_member(db, user.id, uuid);
        return summary(db, user.id, membership.enterprise_id());
      });
      return http::json_response(later.request, Status::ok, Json{{"data", data}});
    }};
  });
}

}  // namespace kvor::modules::home
