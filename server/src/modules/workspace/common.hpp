#pragma once
// Helpers shared by the workspace handlers.
#include <optional>
#include <regex>
#include <string>

#include "auth/sessions.hpp"
#include "http/emoji.hpp"
#include "http/input.hpp"
#include "modules/workspace/access.hpp"
#include "modules/workspace/events.hpp"
#include "modules/workspace/store.hpp"

namespace kvor::modules::workspace {

using namespace kvor::workspace;
using http::Context;
using http::Fields;
using http::Json;
using http::Status;
using http::Verb;

/// Runs fn(db, outbox) in one transaction; the gathered events are numbered inside it and
/// handed to the push hub after the commit, before the write lock is released, so that every
/// socket gets them in commit order. The answer (an object) lists the numbers under
/// "event_seqs", since the acting window does not receive its own events.
template <typename Fn>
http::Json change(app::ServerContext& ctx, const Context& c, Fn&& fn) {
  Outbox outbox;
  Json result = ctx.db.with([&](db::Connection& db) {
    Json answer = db.transaction([&] {
      Json made = fn(db, outbox);
      outbox.stamp(db);
      return made;
    });
    outbox.send(ctx.push, c.sender_socket());
    return answer;
  });
  if (result.is_object() && !outbox.empty()) {
    auto seqs = outbox.sequences();
    if (!seqs.empty()) result["event_seqs"] = std::move(seqs);
  }
  return result;
}

/// Reads on a reading connection of its own, in one snapshot: beside the writer, not behind it.
template <typename Fn>
http::Json read(app::ServerContext& ctx, Fn&& fn) {
  return ctx.db.read([&](db::Connection& db) { return fn(db); });
}

inline http::Response ok(const Context& c, const Json& body, Status status = Status::ok) {
  return http::json_response(c.request, status, body);
}

/// "" or a hex colour (#rgb or #rrggbb); null reads as "".
inline std::string colour(Fields& fields, const Json& body, std::string_view name) {
  auto value = fields.text(name, false, 7);
  static const std::regex hex("#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})");
  if (!value.empty() && !std::regex_match(value, hex)) fields.add(name, "Cor inválida; use #rrggbb.");
  (void)body;
  return value;
}

/// An icon shown instead of a colour: one emoji, or an empty text for none.
inline std::string emoji(Fields& fields, std::string_view name) {
  auto value = fields.text(name, false, 16);
  if (!value.empty() && !fields.has(name) && !http::is_single_emoji(value))
    fields.add(name, "O ícone deve ser um único emoji.");
  return value;
}

/// 0/1 flags arrive as numbers, booleans or texts.
inline std::optional<bool> flag(Fields& fields, const Json& body, std::string_view name) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number_integer() && (it->get<std::int64_t>() == 0 || it->get<std::int64_t>() == 1))
    return it->get<std::int64_t>() == 1;
  if (it->is_string() && (*it == "0" || *it == "1" || *it == "true" || *it == "false"))
    return *it == "1" || *it == "true";
  fields.add(name, "Use 0 ou 1.");
  return std::nullopt;
}

/// An enterprise_id in a body must name the environment's own enterprise.
inline void same_enterprise(Fields& fields, const Json& body, const Access& access) {
  if (!body.contains("enterprise_id") || body["enterprise_id"].is_null()) return;
  auto given = fields.integer("enterprise_id", false);
  if (given && *given != access.environment.enterprise_id) http::fail(Status::forbidden, "Acesso negado.");
}

/// The environment a card belongs to for this caller (the placement the caller may use with
/// the highest level; a subtask without placements belongs to its parent's), with the
/// required level and the private-card rule. 404 for a card the caller may not see.
Access card_access(db::Connection& db, std::int64_t user_id, const db::Row& card, Level wanted);

/// A column on a board the caller may see; 404 for an unknown column or one on a board the
/// caller cannot see, so that ids of other boards reveal nothing.
db::Row visible_pipeline(db::Connection& db, std::int64_t user_id, std::int64_t pipeline_id);
/// Whether the caller may see the environment at all.
inline bool sees_environment(db::Connection& db, std::int64_t user_id, std::int64_t environment_id) {
  return level_in(db, user_id, environment_id) != Level::none;
}

/// A parent for the card: positive, visible and editable by the caller, in the same
/// enterprise, and not the card itself or one of its descendants (422 otherwise).
std::int64_t check_parent(db::Connection& db, std::int64_t user_id, std::int64_t parent_id, std::int64_t enterprise_id,
                          std::optional<std::int64_t> card_id);

}  // namespace kvor::modules::workspace
