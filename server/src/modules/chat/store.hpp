#pragma once
// The chat module's own pieces: who may read or write a chat, the JSON views of chats and
// messages as one reader sees them, and the events of a change sent after its commit.
#include <optional>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "db/database.hpp"
#include "http/router.hpp"
#include "push/hub.hpp"

namespace kvor::modules::chat {

using http::Json;

/// A chat with the reader's standing in it.
struct Chat {
  db::Row row;
  std::string enterprise_role;                  // the reader's role in the chat's enterprise
  std::optional<std::string> participant_role;  // owner, admin or member when listed in the chat
  [[nodiscard]] std::int64_t id() const { return row.integer("id"); }
  [[nodiscard]] std::int64_t enterprise_id() const { return row.integer("enterprise_id"); }
  [[nodiscard]] std::string kind() const { return row.text("kind"); }
  /// Owners and admins of the chat, and the enterprise's owners and admins for its shared chats.
  [[nodiscard]] bool manages() const;
};

/// The chat if the user may read it, else nullopt.
std::optional<Chat> find_chat(db::Connection& db, std::int64_t user_id, std::int64_t chat_id);
/// The chat the user may read; 404 otherwise (an unknown chat and a chat of others look alike).
Chat require_chat(db::Connection& db, std::int64_t user_id, std::int64_t chat_id);
/// Refuses a write to a blocked chat, or to a channel where only its admins post.
void require_post(const Chat& chat);

/// The chat as one reader lists it; `detail` adds participants and settings.
Json chat_json(db::Connection& db, const Chat& chat, std::int64_t user_id, bool detail = false);
/// One message as stored (deleted ones without their content).
Json message_json(db::Connection& db, const db::Row& message);
Json message_by_id(db::Connection& db, std::int64_t message_id);
/// The reactions of a message: emoji → [{id, name}], in order of first use.
Json reactions_json(db::Connection& db, std::int64_t message_id);
/// Unread messages of others after the reader's last read one.
std::int64_t unread_count(db::Connection& db, std::int64_t chat_id, std::int64_t user_id);
Json last_message(db::Connection& db, std::int64_t chat_id);

/// A chat's events, numbered per chat (event_seq) inside the write transaction and handed to
/// the hub after the commit, under the write lock, so every socket gets them in commit order.
class Outbox {
 public:
  /// A numbered event on the chat's channel; the payload goes under "data".
  void chat_event(const Chat& chat, std::string name, Json data);
  /// An event that is not numbered (typing, a reader's own state), on any channel.
  void plain(std::string channel, std::string name, Json data);
  void stamp(db::Connection& db);
  void send(push::Hub& hub, std::string_view except_socket) const;
  [[nodiscard]] Json sequences() const;
  [[nodiscard]] bool empty() const { return events_.empty(); }

 private:
  struct Event {
    std::string channel;
    std::string name;
    Json payload;
    std::int64_t chat_id = 0;  // 0: not numbered
    std::int64_t seq = 0;
  };
  std::vector<Event> events_;
};

/// Runs fn(db, outbox) in one write transaction and sends its events after the commit; the
/// answer (an object) lists the numbers used under "event_seqs".
template <typename Fn>
Json change(app::ServerContext& ctx, std::string_view sender_socket, Fn&& fn) {
  Outbox outbox;
  Json result = ctx.db.with([&](db::Connection& db) {
    Json answer = db.transaction([&] {
      Json made = fn(db, outbox);
      outbox.stamp(db);
      return made;
    });
    outbox.send(ctx.push, sender_socket);
    return answer;
  });
  if (result.is_object() && !outbox.empty()) {
    auto seqs = outbox.sequences();
    if (!seqs.empty()) result["event_seqs"] = std::move(seqs);
  }
  return result;
}

/// Tells every reader of the chat, on their own channel, that a message arrived (their unread
/// count and the newest message).
void announce_message(db::Connection& db, Outbox& out, const Chat& chat, const Json& message);

/// Current time as stored on messages: 2026-01-31T12:00:00.000Z.
std::string now_iso(db::Connection& db);

}  // namespace kvor::modules::chat
