/*
 * Decides whether a user may read, post to or manage a chat, builds the JSON one reader sees for
 * chats and messages, and queues the push events of a change. find_chat turns the reader's
 * enterprise role and participant role into a Chat, which require_chat, require_post and chat_json
 * then use. chat_json calls unread_count and last_message, and those in turn rely on message_json
 * and reactions_json. Outbox collects events while a write runs. stamp numbers the chat-bound ones
 * from the chats.event_seq counter, send publishes them, and sequences reports the numbers used on
 * each channel.
 */
#include "modules/chat/store.hpp"

#include "modules/chat/chat.hpp"
#include "modules/enterprises/store.hpp"
#include "modules/workspace/access.hpp"
#include "modules/workspace/events.hpp"

namespace kvor::modules::chat {

using http::Status;

namespace {

// Builds the short user object from a row whose column names may carry a prefix; with prefix "a_"
// it reads a_name, a_letter, a_color and so on.
Json user_brief(const db::Row& u, std::string_view prefix = "") {
  const auto col = [&](std::string_view name) { return std::string{prefix} + std::string{name}; };
  const auto name = u.text(col("name"));
  auto letter = u.text(col("letter"));
  // A missing letter falls back to the first character of the name, so "Ana" gives "A"; with both
  // empty the letter stays empty.
  if (letter.empty() && !name.empty()) letter = name.substr(0, 1);
  // color is the avatar's background; icon_color is the colour of its letter.
  auto colour = u.text(col("color"));
  // Users without a stored colour get one fixed default, so the avatar always has a background.
  if (colour.empty()) colour = "#64748b";
  return Json{{"id", u.integer(col("id"))},
              {"name", name},
              {"email", u.text(col("email"))},
              {"profile_picture", nullptr},
              {"color_icon_enterprise", {{"color", colour}, {"letter", letter}}}};
}

// Returns nullopt when the user row is gone; callers then leave the author null or skip that
// person.
std::optional<db::Row> user_row(db::Connection& db, std::int64_t id) {
  return db.query_one("SELECT id, name, email, letter, icon_color, color, status FROM users WHERE id = ?", {id});
}

}  // namespace

// A chat-level owner or admin always manages. Otherwise enterprise owners and admins manage only
// chats open to the whole enterprise: enterprise and environment chats and public channels. For
// example, an enterprise admin not listed in a private channel gets false.
bool Chat::manages() const {
  if (participant_role && (*participant_role == "owner" || *participant_role == "admin")) return true;
  const bool shared = kind() == "enterprise" || kind() == "environment" ||
                      (kind() == "channel" && row.text("visibility") == "public");
  return shared && (enterprise_role == "owner" || enterprise_role == "admin");
}

// Three checks run in order: the chat exists, the user holds a role in its enterprise, and the
// rule for its kind allows reading. Any failure gives the same nullopt.
std::optional<Chat> find_chat(db::Connection& db, std::int64_t user_id, std::int64_t chat_id) {
  auto row = db.query_one("SELECT * FROM chats WHERE id = ?", {chat_id});
  if (!row) return std::nullopt;
  auto role = enterprises::role_in(db, user_id, row->integer("enterprise_id"));
  if (!role) return std::nullopt;
  std::optional<std::string> participant;
  // participant stays empty when the user is not listed; both the read rule below and
  // Chat::manages depend on it.
  if (auto p = db.query_one("SELECT role FROM chat_participants WHERE chat_id = ? AND user_id = ?", {chat_id, user_id}))
    participant = p->text("role");
  const auto kind = row->text("kind");
  // A kind not matched below leaves reads false, so such a chat is never readable.
  bool reads = false;
  // Direct chats need a listing and channels need a listing or public visibility. Environment
  // chats need a level other than none in the linked environment, and fail when no environment is
  // linked. Enterprise chats need only the enterprise role checked above.
  if (kind == "direct")
    reads = participant.has_value();
  else if (kind == "channel")
    reads = participant.has_value() || row->text("visibility") == "public";
  else if (kind == "environment")
    reads = !row->is_null("environment_id") &&
            kvor::workspace::level_in(db, user_id, row->integer("environment_id")) != kvor::workspace::Level::none;
  else if (kind == "enterprise")
    reads = true;
  if (!reads) return std::nullopt;
  return Chat{std::move(*row), *role, participant};
}

Chat require_chat(db::Connection& db, std::int64_t user_id, std::int64_t chat_id) {
  auto chat = find_chat(db, user_id, chat_id);
  if (!chat) http::fail(Status::not_found, "Conversa não encontrada.");
  return std::move(*chat);
}

// Blocking is checked first, so a blocked chat refuses even its managers. The admins-only flag
// then lets through only readers for whom manages() is true, which includes enterprise owners and
// admins on public channels.
void require_post(const Chat& chat) {
  if (chat.row.integer("is_blocked") != 0)
    http::fail(Status::forbidden, "Esta conversa está bloqueada. A conexão foi encerrada e não é mais possível enviar mensagens.");
  if (chat.row.integer("only_admins_can_post") != 0 && !chat.manages())
    http::fail(Status::forbidden, "Apenas proprietários podem enviar mensagens neste canal");
}

std::string channel_name(std::int64_t chat_id, std::string_view kind) {
  return std::string{kind == "direct" ? "private-chat.direct." : "private-chat."} + std::to_string(chat_id);
}

// Counts messages after the reader's last read id, leaving out deleted ones, system notices and
// the reader's own posts; authorless messages such as webhook posts count. Without a state row the
// baseline is 0. Example: last read 10, then messages 11 and 12 from others, gives 2.
std::int64_t unread_count(db::Connection& db, std::int64_t chat_id, std::int64_t user_id) {
  auto row = db.query_one(
      "SELECT COUNT(*) AS n FROM chat_messages m WHERE m.chat_id = ? AND m.deleted_at IS NULL AND m.system_kind IS "
      "NULL AND (m.author_id IS NULL OR m.author_id != ?) AND m.id > COALESCE((SELECT last_read_message_id FROM "
      "chat_user_state WHERE chat_id = ? AND user_id = ?), 0)",
      {chat_id, user_id, chat_id, user_id});
  return row ? row->integer("n") : 0;
}

// Reactors are grouped per emoji by reaction time, with rowid breaking ties. A reaction whose user
// row is gone drops out through the join, and no reactions give an empty object.
Json reactions_json(db::Connection& db, std::int64_t message_id) {
  Json out = Json::object();
  for (const auto& r : db.query(
           "SELECT r.emoji, u.id, u.name FROM chat_reactions r JOIN users u ON u.id = r.user_id WHERE r.message_id = ? "
           "ORDER BY r.created_at, r.rowid",
           {message_id}))
    out[r.text("emoji")].push_back(Json{{"id", r.integer("id")}, {"name", r.text("name")}});
  return out;
}

// A deleted message keeps its id, timestamps, author, parent and system notice, but loses its
// text, files, audio, forward and reactions.
Json message_json(db::Connection& db, const db::Row& m) {
  const auto id = m.integer("id");
  const bool deleted = !m.is_null("deleted_at");
  Json author = nullptr;
  if (!m.is_null("author_id"))
    if (auto u = user_row(db, m.integer("author_id"))) author = user_brief(*u);
  // The message's own files, or (forwarded) the copies of the files it forwards.
  auto files = [&](bool forwarded) {
    Json list = Json::array();
    if (deleted) return list;
    // The message's own file list leaves out audio recordings, which go in the audio field
    // instead. Forwarded copies keep their audio rows, because forwarded = 1 passes the audio
    // filter.
    for (const auto& f : db.query("SELECT id, uuid, name, type, size FROM chat_media WHERE message_id = ? AND "
                                  "forwarded = ? AND (audio_seconds IS NULL OR forwarded = 1) ORDER BY position",
                                  {id, forwarded ? 1 : 0}))
      list.push_back(Json{{"id", f.integer("id")},
                          {"uuid", f.text("uuid")},
                          {"name", f.text("name")},
                          {"type", f.text("type")},
                          {"size", f.integer("size")},
                          {"url", "/api/chats/files/" + f.text("uuid")}});
    return list;
  };
  const Json medias = files(false);
  // The recorded audio of the message, apart from its files.
  Json audio = nullptr;
  // Only the first recording by position is shown.
  if (!deleted)
    if (auto a = db.query_one("SELECT id, uuid, type, size, audio_seconds FROM chat_media WHERE message_id = ? AND "
                              "forwarded = 0 AND audio_seconds IS NOT NULL ORDER BY position LIMIT 1",
                              {id}))
      audio = Json{{"id", a->integer("id")},
                   {"uuid", a->text("uuid")},
                   {"type", a->text("type")},
                   {"size", a->integer("size")},
                   {"duration", a->integer("audio_seconds")},
                   {"url", "/api/chats/files/" + a->text("uuid")}};
  Json forwarded = nullptr;
  // A message counts as forwarded when forward_text is set. The origin chat name may be null, and
  // the forward's audio is always null.
  if (!deleted && !m.is_null("forward_text")) {
    Json origin_author = nullptr;
    if (!m.is_null("forward_author_id"))
      if (auto u = user_row(db, m.integer("forward_author_id"))) origin_author = user_brief(*u);
    forwarded = Json{{"chat", {{"name", m.is_null("forward_chat_name") ? Json(nullptr) : Json(m.text("forward_chat_name"))}}},
                     {"author", origin_author},
                     {"text", m.text("forward_text")},
                     {"medias", files(true)},
                     {"audio", nullptr}};
  }
  Json parent = nullptr;
  // A parent row that no longer exists leaves parent null. A soft-deleted parent keeps its author
  // and deletion time but shows null text.
  if (!m.is_null("parent_id"))
    if (auto p = db.query_one("SELECT id, author_id, text, deleted_at FROM chat_messages WHERE id = ?",
                              {m.integer("parent_id")})) {
      Json parent_author = nullptr;
      if (!p->is_null("author_id"))
        if (auto u = user_row(db, p->integer("author_id"))) parent_author = user_brief(*u);
      const bool gone = !p->is_null("deleted_at");
      parent = Json{{"id", p->integer("id")},
                    {"text", gone ? Json(nullptr) : Json(p->text("text"))},
                    {"content_type", "text"},
                    {"author", parent_author},
                    {"deleted_at", gone ? Json(p->text("deleted_at")) : Json(nullptr)}};
    }
  Json system = nullptr;
  if (!m.is_null("system_kind"))
    system = Json{{"kind", m.text("system_kind")},
                  {"target", {{"name", m.text("system_target")}}},
                  {"new_value", m.is_null("system_value") ? Json(nullptr) : Json(m.text("system_value"))}};
  Json content{{"text", deleted ? "" : m.text("text")}, {"medias", medias}, {"audio", audio}};
  // A webhook message's card, as the server checked it when the post arrived.
  if (!deleted && !m.is_null("webhook")) {
    // Parsed without exceptions; a stored card that fails to parse shows as null instead of
    // failing the whole message.
    content["webhook"] = Json::parse(m.text("webhook"), nullptr, false);
    if (content["webhook"].is_discarded()) content["webhook"] = nullptr;
    content["webhook_id"] = m.is_null("webhook_id") ? Json(nullptr) : Json(m.integer("webhook_id"));
  }
  // linked_cards, scheduled_at and schedule_status always carry fixed empty values here.
  return Json{{"id", id},
              {"chat_id", m.integer("chat_id")},
              {"content", content},
              {"author", author},
              {"parent", parent},
              {"sent_at", m.text("sent_at")},
              {"edited_at", m.is_null("edited_at") ? Json(nullptr) : Json(m.text("edited_at"))},
              {"deleted_at", deleted ? Json(m.text("deleted_at")) : Json(nullptr)},
              {"forwarded_from", forwarded},
              {"reactions", deleted ? Json::object() : reactions_json(db, id)},
              {"linked_cards", Json::array()},
              {"system", system},
              {"scheduled_at", nullptr},
              {"schedule_status", nullptr}};
}

Json message_by_id(db::Connection& db, std::int64_t message_id) {
  auto row = db.query_one("SELECT * FROM chat_messages WHERE id = ?", {message_id});
  return row ? message_json(db, *row) : Json(nullptr);
}

Json last_message(db::Connection& db, std::int64_t chat_id) {
  // The highest id wins, so a deleted or system message can also be the last message.
  auto row = db.query_one("SELECT * FROM chat_messages WHERE chat_id = ? ORDER BY id DESC LIMIT 1", {chat_id});
  return row ? message_json(db, *row) : Json(nullptr);
}

// Name, avatar and status depend on the kind. A direct chat shows the other participant, an
// environment chat shows its environment, and an enterprise chat shows the enterprise name.
// Channels keep their own row's name and colour.
Json chat_json(db::Connection& db, const Chat& chat, std::int64_t user_id, bool detail) {
  const auto id = chat.id();
  const auto kind = chat.kind();
  auto state = db.query_one("SELECT * FROM chat_user_state WHERE chat_id = ? AND user_id = ?", {id, user_id});
  std::string name = chat.row.text("name");
  Json avatar = {{"kind", "channel"}, {"color", chat.row.text("color")}, {"photo", nullptr}};
  Json contact = nullptr;
  std::string status = "offline";
  if (kind == "direct") {
    // The lowest other user id is picked. A direct chat listing only the reader keeps the stored
    // name and the channel avatar.
    if (auto other = db.query_one(
            "SELECT u.id, u.name, u.email, u.letter, u.icon_color, u.color, u.status FROM chat_participants p JOIN users "
            "u ON u.id = p.user_id WHERE p.chat_id = ? AND p.user_id != ? ORDER BY p.user_id LIMIT 1",
            {id, user_id})) {
      const auto brief = user_brief(*other);
      name = other->text("name");
      contact = other->integer("id");
      status = other->text("status").empty() ? "offline" : other->text("status");
      avatar = Json{{"kind", "direct"},
                    {"color", brief["color_icon_enterprise"]["color"]},
                    {"letter", brief["color_icon_enterprise"]["letter"]},
                    {"profile_picture", nullptr}};
    }
  } else if (kind == "environment" && !chat.row.is_null("environment_id")) {
    if (auto env = db.query_one("SELECT name, photo, color FROM environments WHERE id = ?",
                                {chat.row.integer("environment_id")})) {
      name = env->text("name");
      avatar = Json{{"kind", "environment"}, {"color", env->text("color")}, {"photo", env->text("photo")}};
    }
  } else if (kind == "enterprise") {
    if (auto e = db.query_one("SELECT name FROM enterprises WHERE id = ?", {chat.enterprise_id()}))
      name = e->text("name");
  }
  // Every avatar except a matched direct one gets the name's first character here, or # when the
  // name is empty.
  if (!avatar.contains("letter")) avatar["letter"] = name.empty() ? "#" : name.substr(0, 1);

  // Environment chats count the environment's audience, enterprise chats count every membership,
  // and all other kinds count listed participants.
  std::int64_t members = 0;
  if (kind == "environment" && !chat.row.is_null("environment_id"))
    members = static_cast<std::int64_t>(
        kvor::workspace::environment_audience(db, chat.row.integer("environment_id")).size());
  else if (kind == "enterprise")
    members = db.query_one("SELECT COUNT(*) AS n FROM memberships WHERE enterprise_id = ?", {chat.enterprise_id()})
                  ->integer("n");
  else
    members = db.query_one("SELECT COUNT(*) AS n FROM chat_participants WHERE chat_id = ?", {id})->integer("n");

  // Per-reader fields come from the state row. Without one, favourite and manually unread are
  // false and the notification level is all. is_shared, enterprises and is_external are fixed.
  Json out{{"id", id},
           {"enterprise_id", chat.enterprise_id()},
           {"kind", kind},
           {"name", name},
           {"description", chat.row.is_null("description") ? Json(nullptr) : Json(chat.row.text("description"))},
           {"unread_messages", unread_count(db, id, user_id)},
           {"manually_unread", state && state->integer("manually_unread") != 0},
           {"last_message", last_message(db, id)},
           {"ws_channel", {{"name", channel_name(id, kind)}}},
           {"avatar", avatar},
           {"is_favorite", state && state->integer("is_favorite") != 0},
           {"status", status},
           {"members_count", members},
           {"is_shared", false},
           {"enterprises", Json::array()},
           {"is_external", false},
           {"is_blocked", chat.row.integer("is_blocked") != 0},
           {"notification_level", state ? state->text("notification_level") : std::string{"all"}},
           {"contact_user_id", contact},
           {"can_manage", chat.manages()},
           {"environment_id",
            chat.row.is_null("environment_id") ? Json(nullptr) : Json(chat.row.integer("environment_id"))},
           {"settings",
            {{"visibility", chat.row.text("visibility")},
             {"only_admins_can_post", chat.row.integer("only_admins_can_post") != 0}}}};
  // The list view stops here; the detail adds one user query per participant.
  if (!detail) return out;

  Json participants = Json::array();
  std::vector<std::pair<std::int64_t, std::string>> people;  // user, role
  // Direct chats and channels list their participants with their chat roles, in join order. For
  // other kinds the audience is derived, and any enterprise role other than owner or admin,
  // including no role, is shown as member.
  if (kind == "direct" || kind == "channel") {
    for (const auto& p : db.query("SELECT user_id, role FROM chat_participants WHERE chat_id = ? ORDER BY joined_at, user_id",
                                  {id}))
      people.emplace_back(p.integer("user_id"), p.text("role"));
  } else {
    std::vector<std::int64_t> ids;
    if (kind == "environment" && !chat.row.is_null("environment_id"))
      ids = kvor::workspace::environment_audience(db, chat.row.integer("environment_id"));
    else
      for (const auto& m : db.query("SELECT user_id FROM memberships WHERE enterprise_id = ? ORDER BY user_id",
                                    {chat.enterprise_id()}))
        ids.push_back(m.integer("user_id"));
    for (auto uid : ids) {
      const auto role = enterprises::role_in(db, uid, chat.enterprise_id()).value_or("member");
      people.emplace_back(uid, role == "owner" || role == "admin" ? role : "member");
    }
  }
  for (const auto& [uid, role] : people)
    if (auto u = user_row(db, uid)) {
      const auto brief = user_brief(*u);
      participants.push_back(Json{{"user",
                                   {{"id", uid},
                                    {"name", u->text("name")},
                                    {"email", u->text("email")},
                                    {"photo", nullptr},
                                    {"status", u->text("status").empty() ? "offline" : u->text("status")}}},
                                  {"role", role},
                                  {"color", brief["color_icon_enterprise"]["color"]},
                                  {"letter", brief["color_icon_enterprise"]["letter"]},
                                  {"is_external", false}});
    }
  out["participants"] = participants;
  return out;
}

void Outbox::chat_event(const Chat& chat, std::string name, Json data) {
  // Tagged with the chat id so that stamp numbers it.
  events_.push_back({channel_name(chat.id(), chat.kind()), std::move(name), Json{{"data", std::move(data)}}, chat.id()});
}

void Outbox::plain(std::string channel, std::string name, Json data) {
  // A chat_id of 0 keeps the event out of numbering and out of sequences.
  events_.push_back({std::move(channel), std::move(name), Json{{"data", std::move(data)}}, 0});
}

// Increments the chat's event_seq once per event, in queue order, and writes the new value into
// the event and into its payload under seq. Two events for chat 42 starting from counter 6 get 7
// and 8. An event whose chat row has vanished keeps seq 0.
void Outbox::stamp(db::Connection& db) {
  for (auto& event : events_) {
    if (event.chat_id == 0) continue;
    auto row = db.query_one("UPDATE chats SET event_seq = event_seq + 1 WHERE id = ? RETURNING event_seq AS seq",
                            {event.chat_id});
    if (!row) continue;
    event.seq = row->integer("seq");
    event.payload["seq"] = event.seq;
  }
}

void Outbox::send(push::Hub& hub, std::string_view except_socket) const {
  // Publishes each event on its single channel in queue order, passing except_socket along with
  // every event.
  for (const auto& event : events_) hub.publish_in_order({event.channel}, event.name, event.payload, except_socket);
}

// Maps each channel to the seq numbers stamped on it, for example {"private-chat.42": [7, 8]}.
// Unnumbered events are left out, so an outbox holding only plain events yields an empty object.
Json Outbox::sequences() const {
  Json out = Json::object();
  for (const auto& event : events_)
    if (event.seq != 0) out[event.channel].push_back(event.seq);
  return out;
}

std::string now_iso(db::Connection& db) {
  // The time comes from the database, in UTC with milliseconds, so every stored timestamp uses the
  // same clock and format.
  return db.query_one("SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now') AS t")->text("t");
}

}  // namespace kvor::modules::chat
