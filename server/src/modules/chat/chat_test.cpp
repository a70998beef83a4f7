// The chat routes over HTTP: who may read and write which chat, the main writes and what they
// answer, the order of a chat's events on its channel, and how uploaded files are served.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <filesystem>
#include <thread>

#include "crypto/crypto.hpp"
#include "modules/chat/chat.hpp"
#include "modules/chat/multipart.hpp"
#include "testing/workspace.hpp"
#include "testing/ws_client.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

// Shared fixture of every chat test. Owner, Mila and Marco belong to one enterprise and the
// stranger owns another. Marco is a member of the enterprise but sits in neither the direct chat
// nor the private channel, so he tests "member, yet not a reader".
struct World {
  TestUser owner, mila, marco, stranger;
  TestEnterprise acme, other;
  std::int64_t direct = 0;       // owner and Mila
  std::int64_t secret = 0;       // private channel: owner and Mila
  std::int64_t open = 0;         // public channel: owner only
  std::int64_t other_chat = 0;   // a public channel of the other enterprise
  std::int64_t mila_says = 0;    // Mila's message in the direct chat
};

// Builds the fixture through the test helpers and the module's own functions rather than the HTTP
// routes. Mila's "oi" is stored right after the direct chat is made, so it is that chat's oldest
// message, which the paging test below relies on.
World make_world(TestServer& server) {
  World w;
  w.owner = make_user(server, "owner");
  w.mila = make_user(server, "mila");
  w.marco = make_user(server, "marco");
  w.stranger = make_user(server, "stranger");
  w.acme = make_enterprise(server, w.owner);
  w.other = make_enterprise(server, w.stranger, "Other");
  add_member(server, w.acme, w.mila, "member");
  add_member(server, w.acme, w.marco, "member");
  // All five chat writes share one database call, so the ids in `w` are set once this returns.
  server.db().with([&](db::Connection& db) {
    w.direct = modules::chat::direct_chat(db, w.acme.id, w.owner.id, w.mila.id);
    w.secret = modules::chat::create_channel(db, w.acme.id, w.owner.id, "secret", "private", {w.mila.id});
    w.open = modules::chat::create_channel(db, w.acme.id, w.owner.id, "open", "public", {});
    w.other_chat = modules::chat::create_channel(db, w.other.id, w.stranger.id, "theirs", "public", {});
    w.mila_says = modules::chat::store_message(db, w.direct, w.mila.id, "oi");
  });
  return w;
}

// The caller's auth headers plus X-Enterprise-Id naming the enterprise by uuid. The routes compare
// that header with the chat's enterprise: naming the wrong one answers 403, as the end of the
// refusal test shows.
std::map<std::string, std::string> as(const TestUser& user, const TestEnterprise& enterprise) {
  auto headers = user.auth();
  headers["X-Enterprise-Id"] = enterprise.uuid;
  return headers;
}

// Only the first "{}" is replaced. A pattern without "{}" makes find return npos, and
// std::string::replace then throws std::out_of_range, so every pattern passed here must hold one.
std::string path(std::string_view pattern, std::int64_t id) {
  std::string out{pattern};
  out.replace(out.find("{}"), 2, std::to_string(id));
  return out;
}

// Moves a message's sent_at back by the given seconds with SQLite's strftime modifier, such as
// "-301 seconds", keeping the ISO 8601 UTC form with milliseconds. With 301 the message falls just
// past kEditWindowSeconds (300), so editing and deleting it are refused.
void age_message(TestServer& server, std::int64_t id, int seconds) {
  server.db().with([&](db::Connection& db) {
    db.exec("UPDATE chat_messages SET sent_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?) WHERE id = ?",
            {"-" + std::to_string(seconds) + " seconds", id});
  });
}

// Ids such as 1 need not exist: every route answers 401 before any chat or message is looked up,
// whatever the verb.
TEST(Chat, EveryRouteRequiresAuthentication) {
  TestServer server;
  for (const auto& [verb, target] : std::vector<std::pair<Verb, std::string>>{
           {Verb::get, "/api/chats"},
           {Verb::get, "/api/chats/directories"},
           {Verb::get, "/api/chats/1"},
           {Verb::get, "/api/chats/1/messages"},
           {Verb::post, "/api/chats/1/messages"},
           {Verb::post, "/api/chats/direct"},
           {Verb::put, "/api/chats/messages/1"},
           {Verb::delete_, "/api/chats/messages/1"},
           {Verb::post, "/api/chats/messages/1/reactions"},
           {Verb::post, "/api/chats/messages/1/forward"},
           {Verb::post, "/api/chats/1/messages/read"},
       })
    EXPECT_EQ(send(server, verb, target, Json::object()).status, 401u) << target;
}

// Unreadable chats answer 404, so their existence is not revealed. A chat the caller reads but may
// not change answers 403, and bad input in a readable chat answers 422.
TEST(Chat, RefusesWhatTheCallerMayNotReadOrChange) {
  TestServer server;
  auto w = make_world(server);
  // The owner's message sits in the private channel, which Mila also reads. Her reply and
  // read-mark cases with it therefore reach the 422 "another chat" check instead of a 404.
  std::int64_t owner_says = 0;
  server.db().with([&](db::Connection& db) { owner_says = modules::chat::store_message(db, w.secret, w.owner.id, "x"); });
  const auto old = server.db().with(
      [&](db::Connection& db) { return modules::chat::store_message(db, w.direct, w.mila.id, "velha"); });
  // 301 seconds is one past the 300-second window, so both "after 5 minutes" cases test the edge
  // of the window.
  age_message(server, old, 301);

  // One refused request: who sends it, to what, with which body, and the status expected. A null
  // body is sent for the GET and DELETE cases.
  struct Case {
    const char* what;
    const TestUser* who;
    Verb verb;
    std::string target;
    Json body;
    unsigned status;
  };
  // Each case changes one thing against the fixture: the caller, the chat, the message's age or
  // the input. The 20 001-character text is one code point over kMaxTextChars. The whitespace-only
  // text counts as empty.
  const std::vector<Case> cases{
      {"non-participant reads a direct chat", &w.marco, Verb::get, path("/api/chats/{}", w.direct), nullptr, 404},
      {"non-participant reads its messages", &w.marco, Verb::get, path("/api/chats/{}/messages", w.direct), nullptr, 404},
      {"non-participant writes to it", &w.marco, Verb::post, path("/api/chats/{}/messages", w.direct),
       Json{{"content", {{"text", "hi"}}}}, 404},
      {"non-participant reads a private channel", &w.marco, Verb::get, path("/api/chats/{}", w.secret), nullptr, 404},
      {"non-participant reacts in a private channel", &w.marco, Verb::post,
       path("/api/chats/messages/{}/reactions", owner_says), Json{{"emoji", "👍"}}, 404},
      {"non-participant marks it read", &w.marco, Verb::post, path("/api/chats/{}/messages/read", w.secret),
       Json{{"message_id", owner_says}}, 404},
      {"other enterprise reads a direct chat", &w.stranger, Verb::get, path("/api/chats/{}", w.direct), nullptr, 404},
      {"other enterprise reads a public channel", &w.stranger, Verb::get, path("/api/chats/{}", w.open), nullptr, 404},
      {"member reads the other enterprise's channel", &w.owner, Verb::get, path("/api/chats/{}", w.other_chat), nullptr,
       404},
      {"editing someone else's message", &w.owner, Verb::put, path("/api/chats/messages/{}", w.mila_says),
       Json{{"content", {{"text", "mudei"}}}}, 403},
      {"deleting someone else's message", &w.owner, Verb::delete_, path("/api/chats/messages/{}", w.mila_says), nullptr,
       403},
      {"editing after 5 minutes", &w.mila, Verb::put, path("/api/chats/messages/{}", old),
       Json{{"content", {{"text", "tarde"}}}}, 403},
      {"deleting after 5 minutes", &w.mila, Verb::delete_, path("/api/chats/messages/{}", old), nullptr, 403},
      {"reply to a message of another chat", &w.mila, Verb::post, path("/api/chats/{}/messages", w.direct),
       Json{{"content", {{"text", "re"}}}, {"parent_id", owner_says}}, 422},
      {"read mark with a message of another chat", &w.mila, Verb::post, path("/api/chats/{}/messages/read", w.direct),
       Json{{"message_id", owner_says}}, 422},
      {"direct chat with someone outside the enterprise", &w.owner, Verb::post, "/api/chats/direct",
       Json{{"user_id", w.stranger.id}}, 422},
      {"an empty message", &w.mila, Verb::post, path("/api/chats/{}/messages", w.direct),
       Json{{"content", {{"text", "  \n "}}}}, 422},
      {"a message over 20000 characters", &w.mila, Verb::post, path("/api/chats/{}/messages", w.direct),
       Json{{"content", {{"text", std::string(20001, 'a')}}}}, 422},
      {"a reaction that is not one emoji", &w.mila, Verb::post, path("/api/chats/messages/{}/reactions", w.mila_says),
       Json{{"emoji", "<b>"}}, 422},
  };
  // The stranger signs in under his own enterprise and everyone else under Acme, so the stranger's
  // refusals come from chat membership and not from the enterprise header.
  for (const auto& c : cases) {
    auto reply = send(server, c.verb, c.target, c.body, as(*c.who, c.who == &w.stranger ? w.other : w.acme));
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
  }
  // The refused edits changed nothing.
  EXPECT_EQ(server.db().with([&](db::Connection& db) {
    return db.query_one("SELECT text FROM chat_messages WHERE id = ?", {w.mila_says})->text("text");
  }), "oi");
  // An enterprise named by the header must be the chat's own and the caller's.
  auto headers = w.owner.auth();
  headers["X-Enterprise-Id"] = w.other.uuid;
  EXPECT_EQ(server.get(path("/api/chats/{}", w.direct), headers).status, 403u);
}

// Push-channel authorisation mirrors the REST rules, except that a refusal here is 403. The socket
// id from the WebSocket handshake is what /api/broadcasting/auth signs.
TEST(Chat, PushChannelsOfAChatAreForItsReadersOnly) {
  TestServer server;
  auto w = make_world(server);
  WsClient ws(server.port(), "/app/kvor-local?protocol=7");
  const auto socket = ws.established();
  // Answers only the status of the auth request for that user and channel on the shared socket.
  const auto auth = [&](const TestUser& user, const std::string& channel) {
    return send(server, Verb::post, "/api/broadcasting/auth", Json{{"socket_id", socket}, {"channel_name", channel}},
                user.auth())
        .status;
  };
  // A direct chat's channel carries the kind "direct" in its name. Asking for the same id under
  // the plain form is refused even for a participant, because the name must match the chat's own
  // kind.
  const auto direct = "private-chat.direct." + std::to_string(w.direct);
  EXPECT_EQ(auth(w.mila, direct), 200u);
  EXPECT_EQ(auth(w.marco, direct), 403u);
  EXPECT_EQ(auth(w.stranger, direct), 403u);
  EXPECT_EQ(auth(w.mila, "private-chat." + std::to_string(w.direct)), 403u);  // not the chat's own name
  EXPECT_EQ(auth(w.marco, "private-chat." + std::to_string(w.secret)), 403u);
  EXPECT_EQ(auth(w.marco, "private-chat." + std::to_string(w.open)), 200u);  // public channel of the enterprise
  EXPECT_EQ(auth(w.stranger, "private-chat." + std::to_string(w.open)), 403u);
}

// One walk through the main writes. Each step depends on the state left by the one before: unread
// counts, the reaction toggles, then the deleted message on the page.
TEST(Chat, SendingReadingEditingDeletingAndReacting) {
  TestServer server;
  auto w = make_world(server);
  const auto owner = as(w.owner, w.acme);
  const auto mila = as(w.mila, w.acme);

  // The list: the direct chat under directs with Mila's unread message, named after Mila.
  auto list = server.get("/api/chats", owner).json()["data"];
  ASSERT_EQ(list["directs"].size(), 1u) << list.dump();
  // A direct chat has no name of its own. It is listed under the other participant's user name,
  // with that person's id as contact_user_id.
  EXPECT_EQ(list["directs"][0]["name"], "mila");
  EXPECT_EQ(list["directs"][0]["contact_user_id"], w.mila.id);
  // The single unread message is mila_says, the fixture's "oi".
  EXPECT_EQ(list["directs"][0]["unread_messages"], 1);
  EXPECT_EQ(list["directs"][0]["ws_channel"]["name"], "private-chat.direct." + std::to_string(w.direct));
  bool has_enterprise_chat = false;
  for (const auto& chat : list["channel"]) has_enterprise_chat |= chat["kind"] == "enterprise";
  EXPECT_TRUE(has_enterprise_chat);

  // Sending: the answer is the message; replying keeps the parent.
  auto sent = send(server, Verb::post, path("/api/chats/{}/messages", w.direct),
                   Json{{"content", {{"text", " **olá** "}}}, {"parent_id", w.mila_says}}, owner);
  ASSERT_EQ(sent.status, 201u) << sent.body;
  const auto message = sent.json()["data"];
  EXPECT_EQ(message["content"]["text"], "**olá**");
  EXPECT_EQ(message["parent"]["id"], w.mila_says);
  EXPECT_EQ(message["author"]["id"], w.owner.id);
  const auto id = message["id"].get<std::int64_t>();
  // Sending read the chat for the sender; Mila now has one unread.
  EXPECT_EQ(server.get("/api/chats", owner).json()["data"]["directs"][0]["unread_messages"], 0);
  EXPECT_EQ(server.get("/api/chats", mila).json()["data"]["directs"][0]["unread_messages"], 1);
  // Marking read up to the newest message brings her count to 0. unread-from then marks that
  // message and everything after it unread again, which here is just 1, and sets manually_unread.
  auto read = send(server, Verb::post, path("/api/chats/{}/messages/read", w.direct), Json{{"message_id", id}}, mila);
  EXPECT_EQ(read.json()["data"]["chats"][0]["unread_messages"], 0);
  auto unread =
      send(server, Verb::post, path("/api/chats/{}/messages/unread-from", w.direct), Json{{"message_id", id}}, mila);
  EXPECT_EQ(unread.json()["data"]["unread_messages"], 1);
  EXPECT_EQ(server.get("/api/chats", mila).json()["data"]["directs"][0]["manually_unread"], true);

  // Edit and reactions, then delete: the deleted message keeps its place without content.
  EXPECT_EQ(send(server, Verb::put, path("/api/chats/messages/{}", id), Json{{"content", {{"text", "editado"}}}}, owner)
                .status,
            200u);
  // Each call toggles one person's 👍. Mila adds (1), the owner adds (2), Mila removes hers (1),
  // the owner removes his (0), at which point the emoji key is dropped from the map.
  auto react = [&](const std::map<std::string, std::string>& who) {
    return send(server, Verb::post, path("/api/chats/messages/{}/reactions", id), Json{{"emoji", "👍"}}, who).json();
  };
  EXPECT_EQ(react(mila)["data"]["reactions"]["👍"].size(), 1u);
  EXPECT_EQ(react(owner)["data"]["reactions"]["👍"].size(), 2u);
  EXPECT_EQ(react(mila)["data"]["reactions"]["👍"].size(), 1u);
  EXPECT_FALSE(react(owner)["data"]["reactions"].contains("👍"));  // no empty emoji entry
  // The owner deletes his message within the window. Oldest first, the page still holds two
  // entries: mila_says at index 0 and the deleted one at index 1, with deleted_at set and empty
  // text.
  EXPECT_EQ(send(server, Verb::delete_, path("/api/chats/messages/{}", id), nullptr, owner).status, 200u);
  auto page = server.get(path("/api/chats/{}/messages", w.direct), mila).json()["data"]["paginate"]["data"];
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[1]["id"], id);
  EXPECT_FALSE(page[1]["deleted_at"].is_null());
  EXPECT_EQ(page[1]["content"]["text"], "");
  EXPECT_FALSE(page[0]["edited_at"].is_null() && page[0]["id"] == id);

  // A direct chat is one per pair; hiding and showing flips the listing; favourites flip.
  auto direct = send(server, Verb::post, "/api/chats/direct", Json{{"user_id", w.mila.id}}, owner);
  EXPECT_EQ(direct.json()["data"]["id"], w.direct);
  // toggle-list flips between hidden and shown. A hidden chat leaves /api/chats but is still found
  // under the directories tab.
  EXPECT_EQ(send(server, Verb::post, path("/api/chats/{}/toggle-list", w.direct), nullptr, owner).json()["data"]["action"],
            "hidden");
  EXPECT_TRUE(server.get("/api/chats", owner).json()["data"]["directs"].empty());
  EXPECT_EQ(server.get("/api/chats/directories", owner).json()["data"]["directs"].size(), 1u);
  EXPECT_EQ(send(server, Verb::post, path("/api/chats/{}/toggle-list", w.direct), nullptr, owner).json()["data"]["action"],
            "show");
  // Favouriting moves the direct chat out of "directs" and into "favorites", so it is listed in
  // one group only.
  send(server, Verb::post, path("/api/chats/{}/favorite", w.direct), nullptr, owner);
  list = server.get("/api/chats", owner).json()["data"];
  EXPECT_EQ(list["favorites"].size(), 1u);
  EXPECT_TRUE(list["directs"].empty());
}

// With "oi" plus m2..m120 the chat holds 120 messages. At 50 per page that makes 3 pages: page 1
// is m71..m120, page 2 is m21..m70, and page 3 is the 20 oldest (oi, m2..m20). Page 4 is empty
// rather than an error.
TEST(Chat, PagesRunFromTheNewestWithOldestFirstInsideEachPage) {
  TestServer server;
  auto w = make_world(server);
  server.db().with([&](db::Connection& db) {
    // Numbering starts at 2 so that "mN" is the N-th message of the chat, with "oi" as the first.
    for (int i = 2; i <= 120; ++i) modules::chat::store_message(db, w.direct, w.owner.id, "m" + std::to_string(i));
  });
  const auto page = [&](int n) {
    return server.get(path("/api/chats/{}/messages", w.direct) + "?page=" + std::to_string(n), as(w.mila, w.acme))
        .json()["data"]["paginate"];
  };
  const auto first = page(1);
  EXPECT_EQ(first["last_page"], 3);
  ASSERT_EQ(first["data"].size(), 50u);
  EXPECT_EQ(first["data"][0]["content"]["text"], "m71");
  EXPECT_EQ(first["data"][49]["content"]["text"], "m120");
  const auto last = page(3);
  ASSERT_EQ(last["data"].size(), 20u);
  EXPECT_EQ(last["data"][0]["content"]["text"], "oi");
  EXPECT_TRUE(page(4)["data"].empty());

  // `around` answers the page that holds a message, for readers of its chat only.
  std::int64_t m60 = 0, elsewhere = 0;
  server.db().with([&](db::Connection& db) {
    m60 = db.query_one("SELECT id FROM chat_messages WHERE text = 'm60'")->integer("id");
    elsewhere = modules::chat::store_message(db, w.secret, w.owner.id, "noutro chat");
  });
  const auto around = [&](std::int64_t message, const TestUser& who) {
    return server.get(path("/api/chats/{}/messages", w.direct) + "?around=" + std::to_string(message), as(who, w.acme));
  };
  const auto found = around(m60, w.mila).json()["data"]["paginate"];
  EXPECT_EQ(found["current_page"], 2);
  bool holds = false;
  for (const auto& message : found["data"]) holds |= message["id"] == m60;
  EXPECT_TRUE(holds) << found.dump();
  EXPECT_EQ(around(w.mila_says, w.mila).json()["data"]["paginate"]["current_page"], 3);
  struct Refusal {
    const char* what;
    std::int64_t message;
    const TestUser* who;
    unsigned status;
  };
  // `around` answers 404 for a message outside the chat, even one the caller reads elsewhere, and
  // for an unknown id or a caller who cannot read the chat.
  for (const auto& r : std::vector<Refusal>{{"a message of another chat", elsewhere, &w.mila, 404},
                                            {"an unknown message", elsewhere + 1000, &w.mila, 404},
                                            {"a reader outside the chat", m60, &w.marco, 404}})
    EXPECT_EQ(around(r.message, *r.who).status, r.status) << r.what;
  EXPECT_EQ(server.get(path("/api/chats/{}/messages", w.direct) + "?around=abc", as(w.mila, w.acme)).status, 422u);

  // `after` answers the messages right after one, oldest first; its page is 1 once the newest is in.
  const auto after = [&](std::int64_t message, const TestUser& who) {
    return server.get(path("/api/chats/{}/messages", w.direct) + "?after=" + std::to_string(message), as(who, w.acme));
  };
  const auto next = after(w.mila_says, w.mila).json()["data"]["paginate"];
  ASSERT_EQ(next["data"].size(), 50u);
  EXPECT_EQ(next["data"][0]["content"]["text"], "m2");
  EXPECT_EQ(next["data"][49]["content"]["text"], "m51");
  EXPECT_EQ(next["current_page"], 3) << "69 newer messages are two pages";
  std::int64_t m100 = 0, m120 = 0;
  server.db().with([&](db::Connection& db) {
    m100 = db.query_one("SELECT id FROM chat_messages WHERE text = 'm100'")->integer("id");
    m120 = db.query_one("SELECT id FROM chat_messages WHERE text = 'm120'")->integer("id");
  });
  const auto newest = after(m100, w.mila).json()["data"]["paginate"];
  ASSERT_EQ(newest["data"].size(), 20u);
  EXPECT_EQ(newest["data"][19]["content"]["text"], "m120");
  EXPECT_EQ(newest["current_page"], 1);
  EXPECT_TRUE(after(m120, w.mila).json()["data"]["paginate"]["data"].empty());
  for (const auto& r : std::vector<Refusal>{{"a message of another chat", elsewhere, &w.mila, 404},
                                            {"a reader outside the chat", m60, &w.marco, 404}})
    EXPECT_EQ(after(r.message, *r.who).status, r.status) << r.what;
  // `after` and `around` are exclusive: asking for both is 422 even when both name the same
  // readable message.
  EXPECT_EQ(server
                .get(path("/api/chats/{}/messages", w.direct) + "?after=" + std::to_string(m60) +
                         "&around=" + std::to_string(m60),
                     as(w.mila, w.acme))
                .status,
            422u);
}

// seed_history runs inside one transaction, into a temporary folder made unique by a fresh uuid
// and removed at the end. 3000 messages at 50 per page give the 60 pages checked later.
TEST(Chat, ALongHistorySeedsAMixOfMessagesOverWeeksReadByEveryone) {
  TestServer server;
  auto w = make_world(server);
  const auto files = std::filesystem::temp_directory_path() / ("kvor-seed-" + crypto::uuid_v4());
  std::int64_t channel = 0;
  server.db().with([&](db::Connection& db) {
    db.transaction([&] { channel = modules::chat::seed_history(db, w.acme.id, "historico", 3000, files); });
  });
  server.db().with([&](db::Connection& db) {
    // Every query below takes the channel id as its only parameter and reads its single column
    // "n".
    const auto count = [&](const char* sql) { return db.query_one(sql, {channel})->integer("n"); };
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chat_messages WHERE chat_id = ?"), 3000);
    EXPECT_GE(count("SELECT COUNT(DISTINCT author_id) AS n FROM chat_messages WHERE chat_id = ?"), 3);
    // The first 10 characters of the ISO timestamp are its date, so at least 14 distinct dates
    // means the history spans two weeks or more.
    EXPECT_GE(count("SELECT COUNT(DISTINCT substr(sent_at, 1, 10)) AS n FROM chat_messages WHERE chat_id = ?"), 14);
    EXPECT_GT(count("SELECT COUNT(*) AS n FROM chat_messages WHERE chat_id = ? AND text LIKE '%**%'"), 0);
    EXPECT_GT(count("SELECT COUNT(*) AS n FROM chat_messages WHERE chat_id = ? AND text LIKE '@%'"), 0);
    // replies point into the same chat, at an older message
    EXPECT_GT(count("SELECT COUNT(*) AS n FROM chat_messages m JOIN chat_messages p ON p.id = m.parent_id WHERE "
                    "m.chat_id = ? AND p.chat_id = m.chat_id AND p.id < m.id"),
              50);
    // Together with the count above: replies exist, and none points at another chat or at a newer
    // or equal id.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chat_messages m JOIN chat_messages p ON p.id = m.parent_id WHERE "
                    "m.chat_id = ? AND (p.chat_id != m.chat_id OR p.id >= m.id)"),
              0);
    EXPECT_GT(count("SELECT COUNT(DISTINCT r.message_id) AS n FROM chat_reactions r JOIN chat_messages m ON m.id = "
                    "r.message_id WHERE m.chat_id = ?"),
              200);
    // sent in the order of their ids, none in the future
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chat_messages a JOIN chat_messages b ON b.id = a.id + 1 AND b.chat_id = "
                    "a.chat_id WHERE a.chat_id = ? AND b.sent_at < a.sent_at"),
              0);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chat_messages WHERE chat_id = ? AND sent_at > strftime('%Y-%m-%dT%H:%M:%fZ', "
                    "'now')"),
              0);
    // every file is on disk with the size the database says
    const auto media = db.query(
        "SELECT f.uuid, f.size FROM chat_media f JOIN chat_messages m ON m.id = f.message_id WHERE m.chat_id = ?",
        {channel});
    EXPECT_GE(media.size(), 5u);
    // Stored files are named by their uuid in the files folder, and each file's size on disk
    // equals the size the database records.
    for (const auto& file : media)
      EXPECT_EQ(std::filesystem::file_size(files / file.text("uuid")), static_cast<std::uintmax_t>(file.integer("size")));
  });
  // Read by everyone: it opens with nothing unread, and every member pages through it.
  const auto list = server.get(path("/api/chats/{}/messages", channel) + "?page=60", as(w.marco, w.acme));
  EXPECT_EQ(list.status, 200u);
  EXPECT_EQ(list.json()["data"]["paginate"]["last_page"], 60);
  const auto chat = server.get(path("/api/chats/{}", channel), as(w.mila, w.acme)).json()["data"];
  // The seeded history is marked read for its readers, so Mila opens it with nothing unread.
  EXPECT_EQ(chat["unread_messages"], 0) << chat.dump();
  std::filesystem::remove_all(files);
}

// The test subscribes with a signature made by the server's push service, without the auth route.
// Four writes then produce four events numbered 1 to 4 on the chat's channel, in the order they
// were committed.
TEST(Chat, EventsReachTheChannelInCommitOrderWithTheirNumbers) {
  TestServer server;
  auto w = make_world(server);
  const auto channel = "private-chat.direct." + std::to_string(w.direct);
  WsClient ws(server.port(), "/app/kvor-local?protocol=7");
  const auto socket = ws.established();
  ws.subscribe(channel, server.push().sign(socket, channel));
  const auto owner = as(w.owner, w.acme);
  auto sent = send(server, Verb::post, path("/api/chats/{}/messages", w.direct), Json{{"content", {{"text", "um"}}}}, owner);
  const auto id = sent.json()["data"]["id"].get<std::int64_t>();
  // The write's answer reports, per channel, the numbers of the events it caused. The first event
  // on this chat's channel is 1.
  EXPECT_EQ(sent.json()["event_seqs"][channel][0], 1);
  send(server, Verb::put, path("/api/chats/messages/{}", id), Json{{"content", {{"text", "dois"}}}}, owner);
  send(server, Verb::post, path("/api/chats/messages/{}/reactions", id), Json{{"emoji", "❤️"}}, as(w.mila, w.acme));
  send(server, Verb::delete_, path("/api/chats/messages/{}", id), nullptr, owner);
  const std::vector<std::string> expected{"chat.message.sent", "chat.message.updated", "chat.message.reaction.updated",
                                          "chat.message.deleted"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    auto frame = ws.next();
    EXPECT_EQ(frame["event"], expected[i]);
    EXPECT_EQ(frame["channel"], channel);
    EXPECT_EQ(frame["data"]["seq"], static_cast<std::int64_t>(i + 1));
  }
  // The message page reports the last event number of the chat's channel, 4 after the four writes
  // above.
  EXPECT_EQ(server.get(path("/api/chats/{}/messages", w.direct), owner).json()["data"]["event_seq"], 4);
}

// Besides the chat's channel, each reader gets chat.message.received on their own per-user channel
// in the enterprise, "private-enterprise.<enterprise>.user.<user>", with that reader's unread
// count.
TEST(Chat, EveryReaderHearsOfANewMessageOnTheirOwnChannel) {
  TestServer server;
  auto w = make_world(server);
  struct Listener {
    std::unique_ptr<WsClient> ws;
    std::string channel;
  };
  // Opens a socket for the user and subscribes it to that user's channel with a server-made
  // signature. The client is kept behind a unique_ptr inside the returned Listener.
  const auto listen = [&](const TestUser& user) {
    Listener l{std::make_unique<WsClient>(server.port(), "/app/kvor-local?protocol=7"),
               "private-enterprise." + std::to_string(w.acme.id) + ".user." + std::to_string(user.id)};
    const auto socket = l.ws->established();
    l.ws->subscribe(l.channel, server.push().sign(socket, l.channel));
    return l;
  };
  auto mila = listen(w.mila);
  auto marco = listen(w.marco);
  const auto owner = as(w.owner, w.acme);
  const auto say = [&](std::int64_t chat, const std::string& text) {
    ASSERT_EQ(send(server, Verb::post, path("/api/chats/{}/messages", chat), Json{{"content", {{"text", text}}}}, owner).status,
              201u);
  };
  // Mila's counts trace as direct 1 then 2, because her own "oi" never counted as unread. The
  // private channel and the public channel each start at 1.
  say(w.direct, "um");  // Mila's own earlier "oi" is not unread to her
  say(w.direct, "dois");
  say(w.secret, "segredo");
  say(w.open, "a todos");  // a public channel: every member of the enterprise reads it
  struct Seen {
    std::int64_t chat;
    std::int64_t unread;
    std::string text;
  };
  // Frames arrive in the order the messages were sent, so the expected list is read in the same
  // order.
  const std::vector<Seen> for_mila{{w.direct, 1, "um"}, {w.direct, 2, "dois"}, {w.secret, 1, "segredo"}, {w.open, 1, "a todos"}};
  for (const auto& seen : for_mila) {
    auto frame = mila.ws->next();
    EXPECT_EQ(frame["event"], "chat.message.received");
    EXPECT_EQ(frame["channel"], mila.channel);
    const auto& data = frame["data"]["data"];  // the record inside the socket's envelope
    EXPECT_EQ(data["chat_id"], seen.chat);
    EXPECT_EQ(data["unread_messages"], seen.unread) << seen.text;
    EXPECT_EQ(data["last_message"]["content"]["text"], seen.text);
    EXPECT_EQ(data["enterprise_uuid"], w.acme.uuid);
    EXPECT_EQ(data["notification_level"], "all");
  }
  // Marco reads neither the direct chat nor the private channel: his first word is the public one.
  auto first = marco.ws->next();
  EXPECT_EQ(first["data"]["data"]["chat_id"], w.open);
  EXPECT_EQ(first["data"]["data"]["channel"], "chat." + std::to_string(w.open));
}

// Builds a multipart/form-data body from (name, filename, type, data) parts. The filename and
// Content-Type lines are written only when non-empty. Each part ends with CRLF and the body ends
// with the closing delimiter "--boundary--\r\n".
std::string form(const std::string& boundary, const std::vector<std::tuple<std::string, std::string, std::string, std::string>>& parts) {
  std::string body;
  for (const auto& [name, filename, type, data] : parts) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    if (!filename.empty()) body += "; filename=\"" + filename + "\"";
    body += "\r\n";
    if (!type.empty()) body += "Content-Type: " + type + "\r\n";
    body += "\r\n" + data + "\r\n";
  }
  return body + "--" + boundary + "--\r\n";
}

// Upload test. The path in the file name is dropped on storing. HTML and SVG are served as
// downloads of application/octet-stream, the PNG inline as image/png, all with nosniff. A deleted
// message's files stop being served.
TEST(Chat, UploadsAreStoredByTheServerAndNeverServedAsPages) {
  TestServer server;
  auto w = make_world(server);
  auto headers = as(w.owner, w.acme);
  headers["Content-Type"] = "multipart/form-data; boundary=XyZ";
  // 9 × 1024 × 1024 = 9 437 184 bytes. This route gets the larger limit from upload_limit.
  const std::string big(9 * 1024 * 1024, 'b');  // past the ordinary 8 MB body limit
  auto reply = request(server.port(), Verb::post, path("/api/chats/{}/messages", w.direct),
                       form("XyZ", {{"content[text]", "", "", "arquivos"},
                                    {"content[medias][]", "../../evil.html", "text/html", "<script>alert(1)</script>"},
                                    {"content[medias][]", "drawing.svg", "image/svg+xml", "<svg onload=alert(1)/>"},
                                    {"content[medias][]", "photo.png", "image/png", "\x89PNG"},
                                    {"content[medias][]", "big.bin", "application/octet-stream", big}}),
                       headers);
  ASSERT_EQ(reply.status, 201u) << reply.body.substr(0, 300);
  const auto medias = reply.json()["data"]["content"]["medias"];
  ASSERT_EQ(medias.size(), 4u);
  EXPECT_EQ(medias[0]["name"], "evil.html");
  // The reported size is the byte count of the data sent, 9 437 184.
  EXPECT_EQ(medias[3]["size"], 9 * 1024 * 1024);
  struct Served {
    std::size_t index;
    std::string type;
    std::string disposition;
  };
  // Both the HTML and the SVG fall back to a download. Only the PNG keeps its own type and is
  // shown inline.
  for (const auto& s : std::vector<Served>{{0, "application/octet-stream", "attachment"},
                                           {1, "application/octet-stream", "attachment"},
                                           {2, "image/png", "inline"}}) {
    auto file = server.get(medias[s.index]["url"].get<std::string>());
    EXPECT_EQ(file.status, 200u);
    EXPECT_EQ(file.header("content-type"), s.type);
    // rfind at position 0 is a prefix test: the header must begin with "attachment;" or "inline;".
    EXPECT_EQ(file.header("content-disposition").rfind(s.disposition + ";", 0), 0u) << file.header("content-disposition");
    EXPECT_EQ(file.header("x-content-type-options"), "nosniff");
  }
  // The download still offers the cleaned original name, evil.html, as the file name.
  EXPECT_NE(server.get(medias[0]["url"].get<std::string>()).header("content-disposition").find("filename=\"evil.html\""),
            std::string::npos);
  // Only uuids name stored files; nothing outside the files folder is reachable.
  EXPECT_EQ(server.get("/api/chats/files/..%2F..%2Fkvor.db").status, 404u);
  // Limits: 11 files, and one file over 50 MB.
  std::vector<std::tuple<std::string, std::string, std::string, std::string>> eleven;
  for (int i = 0; i < 11; ++i) eleven.emplace_back("content[medias][]", "f" + std::to_string(i) + ".txt", "text/plain", "x");
  EXPECT_EQ(request(server.port(), Verb::post, path("/api/chats/{}/messages", w.direct), form("XyZ", eleven), headers).status,
            422u);
  // 52 428 801 bytes, one over kMaxFileBytes. The whole body stays far under kMaxUploadBytes (525
  // 336 576), so the refusal comes from the per-file limit and not from the body limit.
  const std::string huge(modules::chat::kMaxFileBytes + 1, 'h');
  EXPECT_EQ(request(server.port(), Verb::post, path("/api/chats/{}/messages", w.direct),
                    form("XyZ", {{"content[medias][]", "huge.bin", "", huge}}), headers)
                .status,
            422u);
  // A deleted message's files are no longer served.
  send(server, Verb::delete_, path("/api/chats/messages/{}", reply.json()["data"]["id"].get<std::int64_t>()), nullptr,
       as(w.owner, w.acme));
  // Deleting the message makes its PNG answer 404 from then on.
  EXPECT_EQ(server.get(medias[2]["url"].get<std::string>()).status, 404u);
}

// Forward test. A forward is refused unless the sender reads the source and may post in every
// target, and a refusal writes nothing. Copies then carry their origin and their own files.
TEST(Chat, ForwardsOnlyFromAndIntoChatsTheSenderIsIn) {
  TestServer server;
  auto w = make_world(server);
  std::int64_t in_secret = 0, system_line = 0, gone = 0, announce = 0;
  // Setup is written straight to the store. The "gone" message gets deleted_at, the empty message
  // becomes a system line, and "avisos" is a public channel with Marco as a member where only
  // admins may post.
  server.db().with([&](db::Connection& db) {
    in_secret = modules::chat::store_message(db, w.secret, w.owner.id, "segredo");
    gone = modules::chat::store_message(db, w.direct, w.mila.id, "apagada");
    db.exec("UPDATE chat_messages SET deleted_at = '2026-01-01T00:00:00.000Z' WHERE id = ?", {gone});
    system_line = modules::chat::store_message(db, w.open, w.owner.id, "");
    db.exec("UPDATE chat_messages SET system_kind = 'chat_renamed', system_target = 'x' WHERE id = ?", {system_line});
    announce = modules::chat::create_channel(db, w.acme.id, w.owner.id, "avisos", "public", {w.marco.id});
    db.exec("UPDATE chats SET only_admins_can_post = 1 WHERE id = ?", {announce});
  });
  const auto forward = [](std::int64_t message) { return path("/api/chats/messages/{}/forward", message); };
  struct Case {
    const char* what;
    const TestUser* who;
    std::int64_t message;
    Json chat_ids;
    unsigned status;
  };
  // A message of 0 is a placeholder resolved in the loop below. The mixed case, one allowed and
  // one refused target, is still 404 as a whole.
  const std::vector<Case> cases{
      {"source in a private channel the sender is not in", &w.marco, in_secret, Json::array({w.open}), 404},
      {"source in another enterprise", &w.owner, 0, Json::array({w.open}), 404},
      {"target a direct chat of others", &w.marco, w.mila_says, Json::array({w.open}), 404},
      {"into a private channel the sender is not in", &w.marco, 0, Json::array({w.secret}), 404},
      {"into another enterprise's channel", &w.mila, w.mila_says, Json::array({w.other_chat}), 404},
      {"one good target and one refused", &w.mila, w.mila_says, Json::array({w.open, w.other_chat}), 404},
      {"into a channel where only admins post", &w.marco, 0, Json::array({announce}), 403},
      {"no target", &w.mila, w.mila_says, Json::array(), 422},
      {"a target that is not an id", &w.mila, w.mila_says, Json::array({"abc"}), 422},
      {"a deleted message", &w.mila, gone, Json::array({w.open}), 410},
      {"a system line", &w.owner, system_line, Json::array({w.secret}), 422},
      {"an unknown message", &w.mila, 999999, Json::array({w.open}), 404},
  };
  // Both messages are stored before the count below, so they are part of the baseline and not
  // mistaken for forward output.
  std::int64_t marco_says = 0;
  server.db().with([&](db::Connection& db) { marco_says = modules::chat::store_message(db, w.open, w.marco.id, "oi"); });
  std::int64_t theirs = 0;
  server.db().with([&](db::Connection& db) { theirs = modules::chat::store_message(db, w.other_chat, w.stranger.id, "x"); });
  const auto before = server.db().with(
      [&](db::Connection& db) { return db.query_one("SELECT COUNT(*) AS n FROM chat_messages")->integer("n"); });
  for (const auto& c : cases) {
    // Placeholders resolve to the other enterprise's message when the case's description mentions
    // "enterprise", otherwise to Marco's own message in the public channel.
    const auto message = c.message != 0 ? c.message : (std::string{c.what}.find("enterprise") != std::string::npos ? theirs : marco_says);
    auto reply = send(server, Verb::post, forward(message), Json{{"chat_ids", c.chat_ids}}, as(*c.who, w.acme));
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
  }
  // The total is unchanged, so no refused forward wrote even a partial copy.
  EXPECT_EQ(server.db().with([&](db::Connection& db) {
    return db.query_one("SELECT COUNT(*) AS n FROM chat_messages")->integer("n");
  }), before) << "a refused forward wrote nothing";

  // Mila forwards a message with a file from the private channel into two chats, with a comment.
  auto headers = as(w.owner, w.acme);
  headers["Content-Type"] = "multipart/form-data; boundary=XyZ";
  auto sent = request(server.port(), Verb::post, path("/api/chats/{}/messages", w.secret),
                      form("XyZ", {{"content[text]", "", "", "o plano"}, {"content[medias][]", "plano.png", "image/png", "\x89PNG"}}),
                      headers);
  ASSERT_EQ(sent.status, 201u) << sent.body;
  const auto source = sent.json()["data"]["id"].get<std::int64_t>();
  auto mila = as(w.mila, w.acme);
  mila["Content-Type"] = "multipart/form-data; boundary=XyZ";
  // Mila names the direct chat twice and the public channel once. The repeated id collapses, so
  // two copies are made, each carrying her comment "vejam".
  auto reply = request(server.port(), Verb::post, forward(source),
                       form("XyZ", {{"chat_ids[]", "", "", std::to_string(w.direct)},
                                    {"chat_ids[]", "", "", std::to_string(w.open)},
                                    {"chat_ids[]", "", "", std::to_string(w.direct)},
                                    {"content[text]", "", "", "vejam"}}),
                       mila);
  ASSERT_EQ(reply.status, 201u) << reply.body;
  const auto made = reply.json()["data"];
  ASSERT_EQ(made.size(), 2u);
  // Each copy records its source: the chat, the original author, the original text and the files,
  // whose bytes are served unchanged.
  for (const auto& message : made) {
    EXPECT_EQ(message["content"]["text"], "vejam");
    EXPECT_EQ(message["author"]["id"], w.mila.id);
    const auto& origin = message["forwarded_from"];
    EXPECT_EQ(origin["chat"]["name"], "secret");
    EXPECT_EQ(origin["author"]["id"], w.owner.id);
    EXPECT_EQ(origin["text"], "o plano");
    ASSERT_EQ(origin["medias"].size(), 1u);
    EXPECT_EQ(server.get(origin["medias"][0]["url"].get<std::string>()).body, "\x89PNG");
  }
  // Each copy gets its own file with its own URL rather than sharing the source's.
  EXPECT_NE(made[0]["forwarded_from"]["medias"][0]["url"], made[1]["forwarded_from"]["medias"][0]["url"]);
  // Marco reads the forward in the public channel; forwarding it on quotes its comment, from there.
  const auto again = send(server, Verb::post, forward(made[1]["id"].get<std::int64_t>()), Json{{"chat_ids", {w.open}}},
                          as(w.marco, w.acme));
  ASSERT_EQ(again.status, 201u) << again.body;
  EXPECT_EQ(again.json()["data"][0]["forwarded_from"]["chat"]["name"], "open");
  EXPECT_EQ(again.json()["data"][0]["forwarded_from"]["text"], "vejam");
  // Deleting the source leaves the forwarded copies and their files.
  send(server, Verb::delete_, path("/api/chats/messages/{}", source), nullptr, as(w.owner, w.acme));
  EXPECT_EQ(server.get(made[0]["forwarded_from"]["medias"][0]["url"].get<std::string>()).status, 200u);
}

// Directories tabs. 55 public rooms, Sala 100 through Sala 154, plus "open" and the enterprise
// chat make 57 channels, which at 50 per page is 2 pages: 50 and 7. Comunicação is private to the
// owner and Mila.
TEST(Chat, DirectoriesTabsAreSearchedPagedAndHoldOnlyReadableChats) {
  TestServer server;
  auto w = make_world(server);
  server.db().with([&](db::Connection& db) {
    for (int i = 0; i < 55; ++i)
      modules::chat::create_channel(db, w.acme.id, w.owner.id, "Sala " + std::to_string(100 + i), "public", {});
    modules::chat::create_channel(db, w.acme.id, w.owner.id, "Comunicação", "private", {w.mila.id});
  });
  const auto tab = [&](const TestUser& who, const std::string& query) {
    return server.get("/api/chats/directories?" + query, as(who, w.acme));
  };
  const auto names = [](const Json& page) {
    std::vector<std::string> out;
    for (const auto& chat : page["data"]) out.push_back(chat["name"]);
    return out;
  };
  // Marco sees the public channels and the enterprise chat, never the private ones he is not in.
  const auto first = tab(w.marco, "variant=channels").json()["data"];
  EXPECT_EQ(first["total"], 57);  // 55 rooms, "open" and the enterprise chat
  EXPECT_EQ(first["last_page"], 2);
  EXPECT_EQ(first["data"].size(), 50u);
  const auto second = tab(w.marco, "variant=channels&page=2").json()["data"];
  EXPECT_EQ(second["data"].size(), 7u);
  for (const auto& page : {first, second})
    for (const auto& name : names(page)) EXPECT_TRUE(name != "secret" && name != "Comunicação") << name;
  // The search ignores accents and case; the favourite comes first.
  EXPECT_EQ(names(tab(w.mila, "variant=channels&search=COMUNICACAO").json()["data"]),
            std::vector<std::string>{"Comunicação"});
  EXPECT_TRUE(tab(w.marco, "variant=channels&search=comunica").json()["data"]["data"].empty());
  std::int64_t sala_154 = 0;
  server.db().with([&](db::Connection& db) { sala_154 = db.query_one("SELECT id FROM chats WHERE name = 'Sala 154'")->integer("id"); });
  // Of the 55 rooms matching "sala", Marco's favourite, Sala 154, is listed first.
  ASSERT_EQ(send(server, Verb::post, path("/api/chats/{}/favorite", sala_154), Json::object(), as(w.marco, w.acme)).status,
            200u);
  EXPECT_EQ(names(tab(w.marco, "variant=channels&search=sala").json()["data"]).front(), "Sala 154");
  // People are the user's direct chats, named after the other person.
  EXPECT_EQ(names(tab(w.owner, "variant=people").json()["data"]), std::vector<std::string>{"mila"});
  EXPECT_TRUE(tab(w.marco, "variant=people").json()["data"]["data"].empty());
  // Bad input is refused.
  EXPECT_EQ(tab(w.marco, "variant=everything").status, 422u);
  EXPECT_EQ(tab(w.marco, "variant=channels&search=" + std::string(101, 'a')).status, 422u);
  EXPECT_EQ(tab(w.marco, "variant=channels&page=0").status, 422u);
}

// Default chats test. The first list creates the enterprise chat and the environment chats that
// are missing. A new environment makes one missing again until the next list. A list under another
// enterprise creates nothing for this one.
TEST(Chat, TheListWritesDefaultChatsOnlyWhenOneIsMissing) {
  TestServer server;
  auto w = make_world(server);
  // A read-only call, so the check itself writes nothing.
  const auto missing = [&] {
    return server.db().read(
        [&](db::Connection& db) { return modules::chat::default_chats_missing(db, w.acme.id); });
  };
  ASSERT_EQ(server.get("/api/chats", as(w.owner, w.acme)).status, 200u);
  EXPECT_FALSE(missing());
  const auto env = make_environment(server, w.acme, w.owner, "Novo quadro");
  EXPECT_TRUE(missing());
  // The list makes the new environment's chat and shows it.
  auto list = server.get("/api/chats", as(w.owner, w.acme)).json()["data"];
  EXPECT_FALSE(missing());
  bool listed = false;
  for (const auto& chat : list["environments"]) listed = listed || chat.value("name", "") == "Novo quadro";
  EXPECT_TRUE(listed) << list["environments"].dump();
  // The other enterprise's list does not make chats for this one, nor this one's for the other.
  server.db().with([&](db::Connection& db) { return db.exec("DELETE FROM chats WHERE environment_id = ?", {env.id}); });
  ASSERT_EQ(server.get("/api/chats", as(w.stranger, w.other)).status, 200u);
  EXPECT_TRUE(missing());
}

// Counts the entries of the chat upload folder. It is 0 when the folder does not exist yet.
std::size_t stored_files(const TestServer& server) {
  // The test server keeps its files in "data" under its own temporary folder.
  const auto folder = modules::chat::upload_folder(server.data_dir() / "data");
  if (!std::filesystem::exists(folder)) return 0;
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator{}));
}

// Broken uploads test. Every refused or cut-off upload leaves no file behind: neither a stored
// file nor the part being written as it arrives.
TEST(Chat, RefusedOrBrokenUploadsLeaveNoFileBehind) {
  TestServer server;
  auto w = make_world(server);
  auto headers = as(w.owner, w.acme);
  headers["Content-Type"] = "multipart/form-data; boundary=XyZ";
  const auto route = path("/api/chats/{}/messages", w.direct);
  // A single 100 000-byte text file under the announced boundary XyZ.
  const auto one_file = form("XyZ", {{"content[medias][]", "a.txt", "text/plain", std::string(100'000, 'a')}});
  std::vector<std::tuple<std::string, std::string, std::string, std::string>> eleven;
  for (int i = 0; i < 11; ++i) eleven.emplace_back("content[medias][]", "f" + std::to_string(i) + ".txt", "text/plain", "x");
  auto stranger = as(w.stranger, w.other);
  stranger["Content-Type"] = headers["Content-Type"];
  auto anonymous = headers;
  anonymous.erase("Authorization");
  struct Case {
    const char* what;
    std::string body;
    std::map<std::string, std::string> headers;
    unsigned status;
  };
  // Dropping the last 12 bytes removes the closing "\r\n--XyZ--\r\n" (11 bytes) and one byte of
  // data. The "Other" body uses a boundary that the header does not announce.
  const std::vector<Case> cases{
      {"requires authentication", one_file, anonymous, 401},
      {"a chat the caller cannot read", one_file, stranger, 404},
      {"no closing boundary", one_file.substr(0, one_file.size() - 12), headers, 400},
      {"a boundary other than the announced one", form("Other", {{"content[medias][]", "a", "", "x"}}), headers, 400},
      {"eleven files", form("XyZ", eleven), headers, 422},
      {"a file over 50 MB",
       form("XyZ", {{"content[medias][]", "ok.txt", "", "x"},
                    {"content[medias][]", "huge.bin", "", std::string(modules::chat::kMaxFileBytes + 1, 'h')}}),
       headers, 422},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(request(server.port(), Verb::post, route, c.body, c.headers).status, c.status) << c.what;
    EXPECT_EQ(stored_files(server), 0u) << c.what;
  }
  // A body that announces more than the route takes is refused before any of it is read.
  auto too_long = raw_request(server.port(), "POST " + route + " HTTP/1.1\r\nHost: x\r\nAuthorization: " +
                                                 headers["Authorization"] + "\r\nContent-Type: " + headers["Content-Type"] +
                                                 "\r\nContent-Length: " + std::to_string(modules::chat::kMaxUploadBytes + 1) +
                                                 "\r\n\r\n" + one_file.substr(0, 1000));
  EXPECT_EQ(too_long.status, 413u);
  EXPECT_EQ(stored_files(server), 0u);
  // Someone who is not signed in is answered once the header is read: half a body gets its
  // 401 without the rest, and nothing of it reaches the disk.
  const auto half = one_file.substr(0, one_file.size() / 2);
  // Two callers who are not signed in: one with no Authorization header and one with a made-up
  // bearer token. Each sends half a body.
  for (const std::string& authorization : {std::string{}, "Authorization: Bearer " + std::string(64, 'a') + "\r\n"}) {
    auto early = raw_request(server.port(), "POST " + route + " HTTP/1.1\r\nHost: x\r\n" + authorization +
                                                "Content-Type: " + headers["Content-Type"] + "\r\nContent-Length: " +
                                                std::to_string(one_file.size()) + "\r\n\r\n" + half);
    EXPECT_EQ(early.status, 401u) << authorization;
    EXPECT_EQ(stored_files(server), 0u) << authorization;
  }
  // A connection that ends half-way through a file: what was written goes with it.
  {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), server.port()});
    asio::write(socket, asio::buffer("POST " + route + " HTTP/1.1\r\nHost: x\r\nAuthorization: " + headers["Authorization"] +
                                     "\r\nContent-Type: " + headers["Content-Type"] +
                                     "\r\nContent-Length: " + std::to_string(one_file.size()) + "\r\n\r\n" + half));
    for (int i = 0; i < 100 && stored_files(server) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stored_files(server), 1u);  // the part being written
    // Closing the connection mid-file removes what was written. The wait below gives the server up
    // to 2 seconds to remove it.
    socket.close();
  }
  for (int i = 0; i < 100 && stored_files(server) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(stored_files(server), 0u);
  // The same route still takes a good upload, and JSON without files.
  EXPECT_EQ(request(server.port(), Verb::post, route, one_file, headers).status, 201u);
  EXPECT_EQ(stored_files(server), 1u);
  EXPECT_EQ(send(server, Verb::post, route, Json{{"content", {{"text", "só texto"}}}}, as(w.owner, w.acme)).status, 201u);
}

// Parser unit test. parse_multipart answers nothing rather than a partial result for an empty
// body, a lone boundary, an unclosed part, a header line without a colon, or a part without
// Content-Disposition. A valid body passes even without a final CRLF.
TEST(ChatMultipart, MalformedBodiesAreRefusedWhole) {
  using modules::chat::parse_multipart;
  EXPECT_TRUE(parse_multipart("--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n--b--", "b").has_value());
  for (const char* body : {"", "--b", "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nnever closed",
                           "--b\r\nNo-Colon\r\n\r\nx\r\n--b--", "--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b--"})
    EXPECT_FALSE(parse_multipart(body, "b").has_value()) << body;
  // Path separators, quotes and control bytes are removed from the name. A name left empty falls
  // back to "arquivo".
  EXPECT_EQ(modules::chat::clean_file_name("..\\..\\a\"b\x01.txt"), "ab.txt");
  EXPECT_EQ(modules::chat::clean_file_name("/"), "arquivo");
  // The type is lowercased and its parameters are dropped. A malformed type becomes
  // application/octet-stream.
  EXPECT_EQ(modules::chat::clean_type("Text/HTML; charset=utf-8"), "text/html");
  EXPECT_EQ(modules::chat::clean_type("bad type"), "application/octet-stream");
  // Two malformed byte sequences are refused, while accented text with an emoji passes.
  EXPECT_FALSE(modules::chat::valid_utf8("\xC0\xAF"));
  EXPECT_FALSE(modules::chat::valid_utf8("\xED\xA0\x80"));
  EXPECT_TRUE(modules::chat::valid_utf8("ação 👍"));
}

}  // namespace
}  // namespace kvor::testing
