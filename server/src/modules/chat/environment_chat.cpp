// The chat of one environment, for the panel beside its board: found by the environment, read
// by the people who see that environment and by no one else.
#include "auth/sessions.hpp"
#include "modules/chat/chat.hpp"
#include "modules/chat/store.hpp"
#include "modules/workspace/access.hpp"

namespace kvor::modules::chat {

using http::Context;
using http::Status;
using http::Verb;

void register_environment_chat(http::Router& router, app::ServerContext& ctx) {
  router.add(Verb::get, "/api/environment/:environment_id/chat", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto ref = kvor::workspace::parse_ref(c.param("environment_id"), "environment_id");
    // The environment is checked first: someone who cannot see it learns nothing of its chat.
    const auto found = ctx.db.read([&](db::Connection& db) {
      const auto access = kvor::workspace::require_environment(db, user.id, ref);
      const auto row = db.query_one("SELECT id FROM chats WHERE environment_id = ?", {access.environment.id});
      return std::pair{access.environment, row ? row->integer("id") : std::int64_t{0}};
    });
    auto chat_id = found.second;
    if (chat_id == 0)
      chat_id = ctx.db.with([&](db::Connection& db) {
        db.transaction([&] { ensure_default_chats(db, found.first.enterprise_id); });
        const auto row = db.query_one("SELECT id FROM chats WHERE environment_id = ?", {found.first.id});
        return row ? row->integer("id") : std::int64_t{0};
      });
    if (chat_id == 0) http::fail(Status::not_found, "Este ambiente ainda não possui um canal de chat associado.");
    return http::json_response(c.request, Status::ok, ctx.db.read([&](db::Connection& db) {
      const auto chat = require_chat(db, user.id, chat_id);
      return Json{{"data", chat_json(db, chat, user.id, true)}};
    }));
  });
}

}  // namespace kvor::modules::chat
