// Incoming webhooks of channels: a channel's managers create, name, switch off, regenerate and
// remove its webhook; outside services post JSON to the webhook's address, and each post
// becomes a webhook message of the channel. The address carries the webhook's secret: it is
// compared in constant time, and kept out of every log line (the pipeline cuts the path of
// /api/hooks/ addresses from what it logs).
#include <set>

#include "auth/sessions.hpp"
#include "crypto/crypto.hpp"
#include "http/input.hpp"
#include "modules/chat/chat.hpp"
#include "modules/chat/multipart.hpp"
#include "modules/chat/store.hpp"
#include "modules/workspace/access.hpp"

namespace kvor::modules::chat {

using http::Context;
using http::Fields;
using http::Status;
using http::Verb;

namespace {

// Also sets the length of the dummy secret compared when the webhook id is unknown.
constexpr std::size_t kSecretBytes = 24;  // 48 hex digits
// Limits on the meta object: at most this many keys, and this many bytes once serialized by
// dump_client_value.
constexpr std::size_t kMaxMetaEntries = 30;
constexpr std::size_t kMaxMetaBytes = 8 * 1024;

/// The origin the caller reached this server at, for the address handed to outside services.
std::string public_origin(const Context& c) {
  // The Host header is used only when it is non-empty, at most 255 characters, and made of
  // letters, digits, dots, hyphens, colons and brackets. Anything else falls back to the loopback
  // address, so spaces or a path never reach the URL. The scheme is always http.
  const auto host = http::header(c.request, "Host");
  const bool plain = !host.empty() && host.size() <= 255 &&
                     host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") ==
                         std::string::npos;
  return "http://" + (plain ? host : std::string{"127.0.0.1"});
}

Json webhook_json(const Context& c, const db::Row& row) {
  // The url embeds the secret, so every response carrying it goes only to the channel's managers.
  return Json{
      {"id", row.integer("id")},
      {"url", public_origin(c) + "/api/hooks/chats/" + std::to_string(row.integer("id")) + "/" + row.text("secret")},
      {"active", row.integer("active") != 0},
      {"name", row.is_null("name") ? Json(nullptr) : Json(row.text("name"))},
      {"created_at", row.text("created_at")}};
}

/// The chat's manager, for a channel: the only chats that take webhooks.
Chat managed_channel(db::Connection& db, std::int64_t user_id, std::int64_t chat_id) {
  // Read access is checked first (404), then the kind (422), then management (403). A reader of a
  // direct chat therefore gets the kind error even without management rights.
  auto chat = require_chat(db, user_id, chat_id);
  if (chat.kind() != "channel") http::fail(Status::unprocessable_entity, "Apenas canais recebem webhooks.");
  if (!chat.manages()) http::fail(Status::forbidden, "Apenas quem gerencia o canal pode configurar o webhook.");
  return chat;
}

// Addressed by chat_id, which relies on at most one webhook per chat; the create route refuses a
// second one.
std::optional<db::Row> webhook_of(db::Connection& db, std::int64_t chat_id) {
  return db.query_one("SELECT * FROM chat_webhooks WHERE chat_id = ?", {chat_id});
}

/// The card of an incoming post, from its fields, each checked; unknown fields are dropped.
Json card_of(const Json& body) {
  // Problems with the text fields, url and meta are gathered in Fields and raised together by
  // check().
  Fields fields(body);
  const auto message = fields.text("message", true, 4000);
  const auto title = fields.text("title", false, 200);
  auto status = fields.text("status", false, 20);
  const auto source = fields.text("source", false, 100);
  const auto event = fields.text("event", false, 100);
  const auto type = fields.text("type", false, 100);
  const auto timestamp = fields.text("timestamp", false, 40);
  const auto url = fields.text("url", false, 2048);
  // An empty url is allowed and ends up null in the card.
  if (!url.empty() && !(url.starts_with("https://") || url.starts_with("http://")))
    fields.add("url", "Use um endereço http ou https.");
  Json meta = Json::object();
  // An absent or null meta yields an empty object. Otherwise it must be an object, have at most 30
  // entries, and fit 8 KB when serialized, checked in that order so only the first failure is
  // recorded.
  if (auto it = body.find("meta"); it != body.end() && !it->is_null()) {
    if (!it->is_object()) {
      fields.add("meta", "Envie meta como um objeto.");
    } else if (it->size() > kMaxMetaEntries) {
      fields.add("meta", "Envie no máximo 30 campos em meta.");
    } else if (http::dump_client_value(*it, "meta", 4).size() > kMaxMetaBytes) {
      fields.add("meta", "Meta excede 8 KB.");
    } else {
      meta = *it;
    }
  }
  fields.check();
  // UTF-8 validity is checked only on the message, after the field checks.
  if (!valid_utf8(message)) http::fail_validation(Json{{"message", {"Texto inválido."}}}, "Texto inválido.");
  static const std::set<std::string> statuses{"success", "info", "warning", "error"};
  // An unknown or empty status becomes info instead of failing.
  if (!statuses.contains(status)) status = "info";
  Json card{{"message", message}, {"status", status}, {"meta", meta}};
  // Empty optional fields become null, so the card always carries every key.
  auto put = [&](const char* key, const std::string& value) {
    card[key] = value.empty() ? Json(nullptr) : Json(value);
  };
  put("title", title);
  put("source", source);
  put("event", event);
  put("type", type);
  put("timestamp", timestamp);
  put("url", url);
  return card;
}

}  // namespace

void register_webhooks(http::Router& router, app::ServerContext& ctx) {
  router.add(Verb::get, "/api/chats/:chat_id/webhook", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = kvor::workspace::parse_id(c.param("chat_id"), "chat_id");
    return http::json_response(c.request, Status::ok, ctx.db.read([&](db::Connection& db) {
      // Managing the channel is required even to read, since the answer holds the secret-bearing
      // url; data is null when no webhook exists.
      managed_channel(db, user.id, id);
      const auto row = webhook_of(db, id);
      return Json{{"data", row ? webhook_json(c, *row) : Json(nullptr)}};
    }));
  });

  router.add(Verb::post, "/api/chats/:chat_id/webhook", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = kvor::workspace::parse_id(c.param("chat_id"), "chat_id");
    const Json body = http::json_body(c);
    Fields fields(body);
    const auto name = fields.text("name", false, 100);
    fields.check();
    return http::json_response(c.request, Status::created, ctx.db.with([&](db::Connection& db) {
      return db.transaction([&] {
        // Permission and uniqueness are checked in the same transaction as the insert. An empty
        // name is stored as NULL.
        managed_channel(db, user.id, id);
        if (webhook_of(db, id)) http::fail(Status::conflict, "Este canal já tem um webhook.");
        db.exec("INSERT INTO chat_webhooks (chat_id, secret, name, created_by) VALUES (?, ?, ?, ?)",
                {id, crypto::random_hex(kSecretBytes), name.empty() ? db::Param(nullptr) : db::Param(name), user.id});
        return Json{{"data", webhook_json(c, *webhook_of(db, id))}};
      });
    }));
  });

  router.add(Verb::patch, "/api/chats/:chat_id/webhook", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = kvor::workspace::parse_id(c.param("chat_id"), "chat_id");
    const Json body = http::json_body(c);
    Fields fields(body);
    // active is optional: when absent, the flag is left alone.
    const auto active = fields.boolean("active", false);
    const bool renames = body.contains("name");
    // A name key that is null or empty clears the name; a missing key leaves it unchanged.
    const auto name = renames && !body["name"].is_null() ? fields.text("name", false, 100) : std::string{};
    fields.check();
    return http::json_response(c.request, Status::ok, ctx.db.with([&](db::Connection& db) {
      return db.transaction([&] {
        managed_channel(db, user.id, id);
        if (!webhook_of(db, id)) http::fail(Status::not_found, "Nenhum webhook configurado.");
        if (active) db.exec("UPDATE chat_webhooks SET active = ? WHERE chat_id = ?", {*active ? 1 : 0, id});
        if (renames)
          db.exec("UPDATE chat_webhooks SET name = ? WHERE chat_id = ?",
                  {name.empty() ? db::Param(nullptr) : db::Param(name), id});
        return Json{{"data", webhook_json(c, *webhook_of(db, id))}};
      });
    }));
  });

  router.add(Verb::delete_, "/api/chats/:chat_id/webhook", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = kvor::workspace::parse_id(c.param("chat_id"), "chat_id");
    return http::json_response(c.request, Status::ok, ctx.db.with([&](db::Connection& db) {
      return db.transaction([&] {
        managed_channel(db, user.id, id);
        // The delete's row count doubles as the existence check.
        if (db.exec("DELETE FROM chat_webhooks WHERE chat_id = ?", {id}) == 0)
          http::fail(Status::not_found, "Nenhum webhook configurado.");
        return Json{{"data", nullptr}};
      });
    }));
  });

  router.add(Verb::post, "/api/chats/:chat_id/webhook/regenerate", [&ctx](Context& c) {
    const auto user = auth::require_user(ctx, c);
    const auto id = kvor::workspace::parse_id(c.param("chat_id"), "chat_id");
    return http::json_response(c.request, Status::ok, ctx.db.with([&](db::Connection& db) {
      return db.transaction([&] {
        // The id stays the same, so only the secret part of the url changes.
        managed_channel(db, user.id, id);
        if (!webhook_of(db, id)) http::fail(Status::not_found, "Nenhum webhook configurado.");
        // A new secret: the old address stops at once.
        db.exec("UPDATE chat_webhooks SET secret = ? WHERE chat_id = ?", {crypto::random_hex(kSecretBytes), id});
        return Json{{"data", webhook_json(c, *webhook_of(db, id))}};
      });
    }));
  });

  // What outside services post to. No session: the address's secret is the credential.
  router.add(Verb::post, "/api/hooks/chats/:webhook_id/:secret", [&ctx](Context& c) {
    const auto webhook_id = kvor::workspace::parse_id(c.param("webhook_id"), "webhook_id");
    const std::string secret{c.param("secret")};
    // Looked up in a read outside the write transaction; the chat itself is read again inside
    // change below.
    const auto hook = ctx.db.read([&](db::Connection& db) {
      return db.query_one("SELECT id, chat_id, secret, active FROM chat_webhooks WHERE id = ?", {webhook_id});
    });
    // An unknown webhook and a wrong secret look alike; the comparison takes the same time
    // whatever prefix of the secret is right.
    const std::string stored = hook ? hook->text("secret") : std::string(kSecretBytes * 2, '0');
    // Both sides are hashed first, so equal-length digests are compared even when the caller's
    // secret has another length. The hook check comes after the comparison, so unknown ids also go
    // through it.
    if (!crypto::constant_time_equal(crypto::sha256_hex(secret), crypto::sha256_hex(stored)) || !hook)
      http::fail(Status::not_found, "Webhook não encontrado.");
    // A disabled webhook is told apart from an unknown one only after the secret has matched.
    if (hook->integer("active") == 0) http::fail(Status::forbidden, "Este webhook está desativado.");
    // The body is parsed and the card validated before the write transaction opens, so a rejected
    // post writes nothing.
    const Json body = http::json_body(c);
    const auto card = card_of(body);
    const auto chat_id = hook->integer("chat_id");
    auto answer = change(ctx, "", [&](db::Connection& db, Outbox& out) {
      // The chat is read again here because it may have been removed or blocked since the hook
      // lookup.
      auto row = db.query_one("SELECT * FROM chats WHERE id = ?", {chat_id});
      if (!row) http::fail(Status::not_found, "Webhook não encontrado.");
      if (row->integer("is_blocked") != 0) http::fail(Status::forbidden, "Esta conversa está bloqueada.");
      // Built with empty roles, since no user stands behind the post.
      const Chat chat{std::move(*row), "", std::nullopt};
      // The author is NULL, and the checked card is stored serialized; message_json later parses
      // it into content.webhook.
      db.exec("INSERT INTO chat_messages (chat_id, author_id, text, webhook, webhook_id) VALUES (?, NULL, ?, ?, ?)",
              {chat_id, card["message"].get<std::string>(), card.dump(), hook->integer("id")});
      const auto message = db.last_insert_id();
      auto json = message_by_id(db, message);
      // The chat event and the per-reader announcements are queued here; change numbers them and
      // sends them after the commit, with an empty sender socket.
      out.chat_event(chat, "chat.message.sent", json);
      announce_message(db, out, chat, json);
      // The answer carries only the new id; change adds event_seqs to it.
      return Json{{"data", {{"id", message}}}};
    });
    return http::json_response(c.request, Status::created, answer);
  });
}

}  // namespace kvor::modules::chat
