/*
 * Turns workspace changes into push events: it names the channels, trims each card payload to what
 * the receiving board or user may see, and picks the channels from board privacy, private-card
 * audiences and private-task audiences. Outbox keeps two queues. events_ is numbered per channel
 * and is not sent to the acting socket. to_every_window_ is never numbered and reaches every
 * socket. Callers queue events, then call stamp(db) once to split and number them, read
 * sequences() for the write answer, and finally call send().
 */
#include "modules/workspace/events.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "modules/workspace/store.hpp"

namespace kvor::workspace {

// environment_of_channel parses this exact shape back in stamp, so the two must change together;
// for example, enterprise 3 and board 7 give "private-enterprise.3.environment.7".
std::string environment_channel(std::int64_t enterprise_id, std::int64_t environment_id) {
  return "private-enterprise." + std::to_string(enterprise_id) + ".environment." + std::to_string(environment_id);
}

std::string user_channel(std::int64_t user_id) {
  return "private-user." + std::to_string(user_id);
}

std::string enterprise_channel(std::int64_t enterprise_id) {
  return "private-enterprise." + std::to_string(enterprise_id);
}

// Neither parser in stamp matches this shape, so events on these channels never get a number.
std::string enterprise_user_channel(std::int64_t enterprise_id, std::int64_t user_id) {
  return enterprise_channel(enterprise_id) + ".user." + std::to_string(user_id);
}

// A null folder_id stays null rather than 0, lead becomes a bool from any nonzero integer, and the
// board's privacy is reported under the key "permission".
Json environment_summary(const db::Row& env) {
  return Json{{"id", env.integer("id")},
              {"uuid", env.text("uuid")},
              {"enterprise_id", env.integer("enterprise_id")},
              {"name", env.text("name")},
              {"photo", env.text("photo")},
              {"color", env.text("color")},
              {"folder_id", env.is_null("folder_id") ? Json(nullptr) : Json(env.integer("folder_id"))},
              {"lead", env.integer("lead") != 0},
              {"permission", env.text("privacy")},
              {"updated_at", env.text("updated_at")}};
}

// Everyone in the board's enterprise counts when the board is public; otherwise only owners,
// admins and users with a permission row on it. Ids come out ascending, and an unknown board id
// yields an empty list.
std::vector<std::int64_t> environment_audience(db::Connection& db, std::int64_t environment_id) {
  std::vector<std::int64_t> audience;
  for (const auto& row : db.query(
           "SELECT m.user_id FROM environments e JOIN memberships m ON m.enterprise_id = e.enterprise_id WHERE e.id = "
           "? "
           "AND (e.privacy = 'public' OR m.role IN ('owner', 'admin') OR EXISTS (SELECT 1 FROM "
           "environment_permissions p WHERE p.environment_id = e.id AND p.user_id = m.user_id)) ORDER BY m.user_id",
           {environment_id}))
    audience.push_back(row.integer("user_id"));
  return audience;
}

// card_json builds the card for one viewer, so this drops card_pivots_filtered and each pivot
// environment's user_permission before the card goes to others. Anything that is not an object
// passes through untouched.
Json shared_card(Json card) {
  if (!card.is_object()) return card;
  card.erase("card_pivots_filtered");
  if (auto it = card.find("card_pivots"); it != card.end())
    for (auto& pivot : *it)
      if (pivot.contains("environment")) pivot["environment"].erase("user_permission");
  return card;
}

// Pivots without an environment_id count as board 0, so passing 0 (as private tasks do) keeps only
// those. The column is nulled unless its environment id matches; a column without an environment
// object is nulled too.
Json on_board(Json card, std::int64_t environment_id) {
  if (!card.is_object()) return card;
  for (const auto* list : {"card_pivots", "card_pivots_filtered"}) {
    auto it = card.find(list);
    if (it == card.end() || !it->is_array()) continue;
    Json kept = Json::array();
    for (auto& pivot : *it)
      if (pivot.value("environment_id", std::int64_t{0}) == environment_id) kept.push_back(std::move(pivot));
    *it = std::move(kept);
  }
  if (auto it = card.find("column"); it != card.end() && it->is_object()) {
    const auto& env = (*it)["environment"];
    if (!env.is_object() || env.value("id", std::int64_t{0}) != environment_id) *it = nullptr;
  }
  return card;
}

// Each audience member gets a copy on their own user channel, which stamp later splits so each
// user's counter advances once. Nothing is queued when the audience is empty.
void Outbox::private_task_event(const PrivateTask& task, std::string name, Json payload) {
  payload["environment_id"] = nullptr;
  if (payload.contains("card")) payload["card"] = on_board(std::move(payload["card"]), 0);
  payload["visibility"] = {{"restricted", true}, {"allowed_user_ids", task.audience()}};
  std::vector<std::string> channels;
  for (auto user : task.audience()) channels.push_back(user_channel(user));
  if (!channels.empty()) events_.push_back({std::move(channels), std::move(name), std::move(payload)});
}

// A private task takes precedence. Otherwise there is one card_event per board, and for a card
// with no pivots those boards may be a parent card's.
void Outbox::card_everywhere(db::Connection& db, std::int64_t card_id, const std::string& name, const Json& payload) {
  if (auto task = private_task(db, card_id)) return private_task_event(*task, name, payload);
  for (const auto& env : card_environments(db, card_id)) card_event(db, env, card_id, name, payload);
}

// The set removes duplicates across boards and always holds user_id, so channels is never empty.
// The event goes to users only, whether or not the card is private, and carries no visibility
// block.
void Outbox::role_updated(db::Connection& db, std::int64_t card_id, std::int64_t user_id, const Json& role) {
  const Json payload{{"card_id", card_id}, {"user_id", user_id}, {"role", role}};
  if (auto task = private_task(db, card_id)) return private_task_event(*task, "private_card.role_updated", payload);
  std::set<std::int64_t> people{user_id};
  for (const auto& env : card_environments(db, card_id))
    for (auto user : private_card_audience(db, env, card_id)) people.insert(user);
  std::vector<std::string> channels;
  for (auto user : people) channels.push_back(user_channel(user));
  Json told = payload;
  told["environment_id"] = nullptr;
  events_.push_back({std::move(channels), "private_card.role_updated", std::move(told)});
}

// Adds no visibility block and does not look at card privacy, unlike card_event.
void Outbox::environment_event(const Environment& environment, std::string name, Json payload) {
  payload["environment_id"] = environment.id;
  events_.push_back(
      {{environment_channel(environment.enterprise_id, environment.id)}, std::move(name), std::move(payload)});
}

// environment_id is set before branching, so restricted copies on user channels still name the
// board. A card row that is missing reads as public.
void Outbox::card_event(db::Connection& db, const Environment& environment, std::int64_t card_id, std::string name,
                        Json payload) {
  payload["environment_id"] = environment.id;
  if (payload.contains("card")) payload["card"] = on_board(std::move(payload["card"]), environment.id);
  auto card = db.query_one("SELECT private FROM cards WHERE id = ?", {card_id});
  if (card && card->integer("private") != 0) {
    const auto audience = private_card_audience(db, environment, card_id);
    payload["visibility"] = {{"restricted", true}, {"allowed_user_ids", audience}};
    std::vector<std::string> channels;
    for (auto user : audience) channels.push_back(user_channel(user));
    if (!channels.empty()) events_.push_back({std::move(channels), std::move(name), std::move(payload)});
    return;
  }
  payload["visibility"] = {{"restricted", false}, {"allowed_user_ids", Json::array()}};
  events_.push_back(
      {{environment_channel(environment.enterprise_id, environment.id)}, std::move(name), std::move(payload)});
}

// The card is built once with viewer_id's view. The query is per pivot, so two pivots on one board
// give two card.updated events there, each with its own card_pivot_id.
void Outbox::card_updated(db::Connection& db, std::int64_t card_id, std::int64_t viewer_id) {
  const auto card = card_json(db, card_id, viewer_id);
  if (auto task = private_task(db, card_id)) {
    private_task_event(*task, "card.updated",
                       Json{{"pipeline_id", nullptr}, {"card_id", card_id}, {"card", shared_card(card)}});
    return;
  }
  for (const auto& row :
       db.query("SELECT p.id, p.environment_id, p.pipeline_id, e.enterprise_id, e.uuid, e.name FROM card_pivots p JOIN "
                "environments e ON e.id = p.environment_id WHERE p.card_id = ? AND e.deleted_at IS NULL",
                {card_id})) {
    const Environment env{row.integer("environment_id"), row.text("uuid"), row.integer("enterprise_id"),
                          row.text("name")};
    card_event(db, env, card_id, "card.updated",
               Json{{"pipeline_id", row.is_null("pipeline_id") ? Json(nullptr) : Json(row.integer("pipeline_id"))},
                    {"card_id", card_id},
                    {"card_pivot_id", row.integer("id")},
                    {"card", shared_card(card)}});
  }
}

// If the card has no pivot on a live board, this climbs parent_card_id for up to 32 levels and
// returns the first ancestor's boards, ordered by id. For example, a subtask without pivots whose
// parent sits on boards 9 and 4 yields [4, 9]. The result is empty when the chain ends or runs out
// of depth.
std::vector<Environment> card_environments(db::Connection& db, std::int64_t card_id) {
  std::vector<Environment> places;
  std::int64_t current = card_id;
  for (int depth = 0; depth < 32 && places.empty(); ++depth) {
    for (const auto& row : db.query("SELECT DISTINCT e.id, e.uuid, e.enterprise_id, e.name FROM card_pivots p JOIN "
                                    "environments e ON e.id = p.environment_id WHERE p.card_id = ? AND e.deleted_at "
                                    "IS NULL ORDER BY e.id",
                                    {current}))
      places.push_back({row.integer("id"), row.text("uuid"), row.integer("enterprise_id"), row.text("name")});
    if (!places.empty()) break;
    auto parent = db.query_one("SELECT parent_card_id FROM cards WHERE id = ?", {current});
    if (!parent || parent->is_null("parent_card_id")) break;
    current = parent->integer("parent_card_id");
  }
  return places;
}

// A card that no longer exists produces no event.
void Outbox::history_appended(db::Connection& db, std::int64_t card_id, const Json& entry) {
  auto card = db.query_one("SELECT uuid FROM cards WHERE id = ?", {card_id});
  if (!card) return;
  card_everywhere(db, card_id, "card.history_appended",
                  Json{{"card_id", card_id}, {"card_uuid", card->text("uuid")}, {"entry", entry}});
}

// Updates for public cards are gathered into one event on the board channel, queued after any
// private ones. Each private card's update is sent alone through card_event to its audience. An
// update without a card_id, or for an unknown card, is dropped.
void Outbox::batch_updated(db::Connection& db, const Environment& environment, const std::vector<Json>& updates) {
  Json shared = Json::array();
  for (const auto& update : updates) {
    const auto card_id = update.value("card_id", std::int64_t{0});
    auto card = db.query_one("SELECT private FROM cards WHERE id = ?", {card_id});
    if (!card) continue;
    if (card->integer("private") == 0) {
      shared.push_back(update);
      continue;
    }
    card_event(db, environment, card_id, "cards.batch-updated", Json{{"updates", Json::array({update})}});
  }
  if (shared.empty()) return;
  events_.push_back({{environment_channel(environment.enterprise_id, environment.id)},
                     "cards.batch-updated",
                     Json{{"environment_id", environment.id}, {"updates", std::move(shared)}}});
}

// now_sees is the state after the change, so call this after writing it. Where the stored audience
// disagrees with now_sees, nothing is sent for that board or task. The event goes only to the
// user's own channel: card.created carries the trimmed card, while card.deleted carries just ids.
void Outbox::private_card_reach(db::Connection& db, std::int64_t card_id, std::int64_t user_id, bool now_sees,
                                std::int64_t viewer_id) {
  const auto card = card_json(db, card_id, viewer_id);
  if (auto task = private_task(db, card_id)) {
    if ((task->level_of(user_id) != Level::none) != now_sees) return;
    Json payload{{"environment_id", nullptr},
                 {"pipeline_id", nullptr},
                 {"card_id", card_id},
                 {"visibility", {{"restricted", true}, {"allowed_user_ids", task->audience()}}}};
    if (now_sees) {
      payload["card"] = on_board(shared_card(card), 0);
      payload["top"] = false;
    }
    events_.push_back({{user_channel(user_id)}, now_sees ? "card.created" : "card.deleted", std::move(payload)});
    return;
  }
  for (const auto& row :
       db.query("SELECT p.id, p.environment_id, p.pipeline_id, e.enterprise_id, e.uuid, e.name FROM card_pivots p JOIN "
                "environments e ON e.id = p.environment_id WHERE p.card_id = ? AND e.deleted_at IS NULL",
                {card_id})) {
    const Environment env{row.integer("environment_id"), row.text("uuid"), row.integer("enterprise_id"),
                          row.text("name")};
    const auto audience = private_card_audience(db, env, card_id);
    const bool sees = std::find(audience.begin(), audience.end(), user_id) != audience.end();
    if (sees != now_sees) continue;  // nothing changed for this person here
    Json payload{{"environment_id", env.id},
                 {"pipeline_id", row.is_null("pipeline_id") ? Json(nullptr) : Json(row.integer("pipeline_id"))},
                 {"card_id", card_id},
                 {"card_pivot_id", row.integer("id")},
                 {"visibility", {{"restricted", true}, {"allowed_user_ids", audience}}}};
    if (now_sees) {
      payload["card"] = on_board(shared_card(card), env.id);
      payload["top"] = false;
    }
    events_.push_back({{user_channel(user_id)}, now_sees ? "card.created" : "card.deleted", std::move(payload)});
  }
}

// The lookup ignores deleted_at, so a deleted board's row is still found. For private boards,
// members get the full summary on their enterprise-user channel, and the enterprise channel gets
// only the id and uuid.
void Outbox::environment_lifecycle(db::Connection& db, std::int64_t environment_id, std::string name) {
  auto env = db.query_one("SELECT * FROM environments WHERE id = ?", {environment_id});
  if (!env) return;
  const auto enterprise_id = env->integer("enterprise_id");
  if (name == "environment.deleted") {
    to_every_window_.push_back(
        {{enterprise_channel(enterprise_id)}, std::move(name), Json{{"environment_id", environment_id}}});
    return;
  }
  if (env->text("privacy") == "public") {
    to_every_window_.push_back(
        {{enterprise_channel(enterprise_id)}, std::move(name), Json{{"environment", environment_summary(*env)}}});
    return;
  }
  std::vector<std::string> channels;
  for (auto user : environment_audience(db, environment_id))
    channels.push_back(enterprise_user_channel(enterprise_id, user));
  if (!channels.empty())
    to_every_window_.push_back({std::move(channels), name, Json{{"environment", environment_summary(*env)}}});
  to_every_window_.push_back({{enterprise_channel(enterprise_id)},
                              std::move(name),
                              Json{{"environment", {{"id", environment_id}, {"uuid", env->text("uuid")}}}}});
}

namespace {

/// The id after a fixed prefix of a channel name ("private-user.<id>"), if the rest is digits.
std::optional<std::int64_t> trailing_id(std::string_view channel, std::string_view prefix) {
  // At least one character must follow the prefix. At most 18 digits are allowed, so stoll cannot
  // overflow: "private-user.42" gives 42, while "private-user.4a" and "private-user." give
  // nothing.
  if (channel.size() <= prefix.size() || channel.substr(0, prefix.size()) != prefix) return std::nullopt;
  const auto rest = channel.substr(prefix.size());
  if (rest.size() > 18 || rest.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return std::stoll(std::string{rest});
}

/// The environment of "private-enterprise.<E>.environment.<V>".
std::optional<std::int64_t> environment_of_channel(std::string_view channel) {
  // 19 is the length of "private-enterprise.". The enterprise part is not checked, and the id is
  // read after the first ".environment.".
  constexpr std::string_view marker = ".environment.";
  const auto at = channel.find(marker);
  if (at == std::string_view::npos || channel.substr(0, 19) != "private-enterprise.") return std::nullopt;
  return trailing_id(channel.substr(at), marker);
}

}  // namespace

// Splitting comes first, so an event for users 4 and 9 becomes two copies and each user's counter
// advances once. Board channels increment environments.event_seq, so a board at 5 with two queued
// events gives 6 and 7. User channels upsert user_event_seq starting at 1. Other channels, and
// boards whose row is missing, keep seq 0. A second call would number everything again.
void Outbox::stamp(db::Connection& db) {
  std::vector<Event> split;
  split.reserve(events_.size());
  for (auto& event : events_) {
    if (event.channels.size() <= 1) {
      split.push_back(std::move(event));
      continue;
    }
    // Each channel gets its own copy of the payload, because the number is written into it.
    for (auto& channel : event.channels) split.push_back({{channel}, event.name, event.payload});
  }
  events_ = std::move(split);
  for (auto& event : events_) {
    if (event.channels.empty()) continue;
    const auto& channel = event.channels.front();
    std::optional<db::Row> row;
    if (auto environment = environment_of_channel(channel)) {
      row = db.query_one("UPDATE environments SET event_seq = event_seq + 1 WHERE id = ? RETURNING event_seq AS seq",
                         {*environment});
    } else if (auto user = trailing_id(channel, "private-user.")) {
      row = db.query_one(
          "INSERT INTO user_event_seq (user_id, seq) VALUES (?, 1) ON CONFLICT (user_id) DO UPDATE SET seq = seq + 1 "
          "RETURNING seq",
          {*user});
    }
    if (!row) continue;
    event.seq = row->integer("seq");
    event.payload["seq"] = event.seq;
  }
}

// This maps each channel to its numbers in queue order, and unnumbered events are left out. The
// test reads this map from the write answer as event_seqs.
Json Outbox::sequences() const {
  Json out = Json::object();
  for (const auto& event : events_)
    if (event.seq != 0) out[event.channels.front()].push_back(event.seq);
  return out;
}

// role_environment is null when the user has no level left. The event sits in to_every_window_, so
// it gets no number.
void Outbox::permission_changed(db::Connection& db, const Environment& environment, std::int64_t user_id) {
  const auto level = level_in(db, user_id, environment.id);
  Json payload{{"environment_id", environment.id},
               {"user_id", user_id},
               {"role_environment", level == Level::none ? Json(nullptr) : Json(std::string{level_name(level)})}};
  // Every window, the acting one included: it may be the user's own other window.
  to_every_window_.push_back({{environment_channel(environment.enterprise_id, environment.id), user_channel(user_id)},
                              "environment.permission.updated",
                              std::move(payload)});
}

// Numbered events go out first and skip except_socket. The to_every_window_ events follow and are
// sent to every socket.
void Outbox::send(push::Hub& hub, std::string_view except_socket) const {
  for (const auto& event : events_) hub.publish_in_order(event.channels, event.name, event.payload, except_socket);
  for (const auto& event : to_every_window_) hub.publish_in_order(event.channels, event.name, event.payload);
}

}  // namespace kvor::workspace
