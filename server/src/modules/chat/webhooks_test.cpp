// Channel webhooks over HTTP: only the channel's managers see and change them, outside
// services post with the secret address only, and what they post is checked and kept as a card.
#include <gtest/gtest.h>

#include "modules/chat/chat.hpp"
#include "testing/workspace.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

// The user's auth headers plus X-Enterprise-Id carrying the enterprise uuid, so each request names
// the enterprise it acts in.
std::map<std::string, std::string> as(const TestUser& user, const TestEnterprise& enterprise) {
  auto headers = user.auth();
  headers["X-Enterprise-Id"] = enterprise.uuid;
  return headers;
}

/// The path of a webhook address ("http://host/api/hooks/…" → "/api/hooks/…").
std::string hook_path(const Json& webhook) {
  const auto url = webhook["url"].get<std::string>();
  // If "/api/hooks/" is not in the url, find returns npos and substr throws std::out_of_range,
  // which fails the test.
  return url.substr(url.find("/api/hooks/"));
}

struct World {
  TestUser owner, member, stranger;
  TestEnterprise acme, other;
  // channel is a private channel in acme that the member belongs to; direct is the direct chat
  // between owner and member. Both stay 0 until make_world fills them.
  std::int64_t channel = 0, direct = 0;
};

World make_world(TestServer& server) {
  World w;
  w.owner = make_user(server, "owner");
  w.member = make_user(server, "member");
  w.stranger = make_user(server, "stranger");
  w.acme = make_enterprise(server, w.owner);
  w.other = make_enterprise(server, w.stranger, "Other");
  add_member(server, w.acme, w.member, "member");
  server.db().with([&](db::Connection& db) {
    // The chats are created straight through the chat module in the server's database rather than
    // over HTTP.
    w.channel = modules::chat::create_channel(db, w.acme.id, w.owner.id, "deploys", "private", {w.member.id});
    w.direct = modules::chat::direct_chat(db, w.acme.id, w.owner.id, w.member.id);
  });
  return w;
}

TEST(ChatWebhooks, OnlyTheChannelsManagersKeepItsWebhook) {
  TestServer server;
  auto w = make_world(server);
  const auto base = "/api/chats/" + std::to_string(w.channel) + "/webhook";
  // Without auth headers the route answers 401 before any role check.
  EXPECT_EQ(send(server, Verb::get, base, nullptr).status, 401u);

  struct Case {
    const char* what;
    const TestUser* who;
    const TestEnterprise* where;
    Verb verb;
    std::string target;
    unsigned status;
  };
  // The member sees the channel but is not a manager (403), a caller from another enterprise does
  // not find it (404), and a direct chat cannot hold a webhook (422).
  for (const auto& c : std::vector<Case>{
           {"a member reads it", &w.member, &w.acme, Verb::get, base, 403},
           {"a member creates it", &w.member, &w.acme, Verb::post, base, 403},
           {"someone of another enterprise", &w.stranger, &w.other, Verb::post, base, 404},
           {"a direct chat", &w.owner, &w.acme, Verb::post, "/api/chats/" + std::to_string(w.direct) + "/webhook", 422},
       })
    EXPECT_EQ(send(server, c.verb, c.target, Json::object(), as(*c.who, *c.where)).status, c.status) << c.what;

  auto made = send(server, Verb::post, base, Json::object(), as(w.owner, w.acme));
  ASSERT_EQ(made.status, 201u) << made.body;
  const auto first = made.json()["data"];
  EXPECT_EQ(first["active"], true);
  // A second create answers 409, so the channel keeps a single webhook.
  EXPECT_EQ(send(server, Verb::post, base, Json::object(), as(w.owner, w.acme)).status, 409u);
  EXPECT_EQ(send(server, Verb::get, base, nullptr, as(w.owner, w.acme)).json()["data"]["url"], first["url"]);
  auto named = send(server, Verb::patch, base, Json{{"name", "Deploy"}, {"active", false}}, as(w.owner, w.acme));
  EXPECT_EQ(named.json()["data"]["name"], "Deploy");
  EXPECT_EQ(named.json()["data"]["active"], false);
  EXPECT_EQ(send(server, Verb::patch, base, Json{{"active", true}}, as(w.member, w.acme)).status, 403u);

  // Regenerating changes the address; the old one stops at once.
  send(server, Verb::patch, base, Json{{"active", true}}, as(w.owner, w.acme));
  // The webhook is switched back on first; otherwise posts to the fresh address would answer 403
  // instead of 201.
  auto fresh = send(server, Verb::post, base + "/regenerate", nullptr, as(w.owner, w.acme)).json()["data"];
  EXPECT_NE(fresh["url"], first["url"]);
  // Posts carry no auth headers; the secret path alone admits them.
  EXPECT_EQ(server.post(hook_path(first), Json{{"message", "old"}}).status, 404u);
  EXPECT_EQ(server.post(hook_path(fresh), Json{{"message", "new"}}).status, 201u);
  EXPECT_EQ(send(server, Verb::delete_, base, nullptr, as(w.owner, w.acme)).status, 200u);
  EXPECT_EQ(server.post(hook_path(fresh), Json{{"message", "gone"}}).status, 404u);
}

TEST(ChatWebhooks, PostsNeedTheSecretAndBecomeCheckedCards) {
  TestServer server;
  auto w = make_world(server);
  const auto base = "/api/chats/" + std::to_string(w.channel) + "/webhook";
  const auto hook = send(server, Verb::post, base, Json::object(), as(w.owner, w.acme)).json()["data"];
  const auto path = hook_path(hook);
  // Splits on the last slash, for example "/api/hooks/chats/7/abc" into "/api/hooks/chats/7" and
  // "abc".
  const auto secret = path.substr(path.rfind('/') + 1);
  const auto id_part = path.substr(0, path.rfind('/'));
  // Messages are read as the member, so the test checks what channel readers actually see.
  const auto messages = [&] {
    return send(server, Verb::get, "/api/chats/" + std::to_string(w.channel) + "/messages", nullptr,
                as(w.member, w.acme))
        .json()["data"]["paginate"];
  };

  Json deep = Json{{"e", 1}};
  // Starting from {"e":1} and wrapping four times gives {"a":{"b":{"c":{"d":{"e":1}}}}}, five
  // object levels, which the server must reject as too deep.
  for (const char* key : {"d", "c", "b", "a"}) deep = Json{{key, deep}};
  // This has the same length as the secret and is made of one letter that differs from the
  // secret's first character, so it can never equal the secret.
  const std::string wrong = std::string(secret.size(), secret[0] == 'a' ? 'b' : 'a');
  struct Refusal {
    const char* what;
    std::string target;
    Json body;
    unsigned status;
  };
  // A bad address answers 404 whatever the body; a valid address with a body that fails validation
  // answers 422.
  for (const auto& r : std::vector<Refusal>{
           {"a wrong secret", id_part + "/" + wrong, Json{{"message", "x"}}, 404},
           {"a shortened secret", id_part + "/" + secret.substr(0, 10), Json{{"message", "x"}}, 404},
           {"no secret", id_part + "/", Json{{"message", "x"}}, 404},
           {"another webhook's id", "/api/hooks/chats/999/" + secret, Json{{"message", "x"}}, 404},
           {"no message", path, Json{{"title", "x"}}, 422},
           {"a message that is not text", path, Json{{"message", Json::array({1})}}, 422},
           {"a message over 4000 characters", path, Json{{"message", std::string(4001, 'm')}}, 422},
           {"a javascript: link", path, Json{{"message", "x"}, {"url", "javascript:alert(1)"}}, 422},
           {"meta that is not an object", path, Json{{"message", "x"}, {"meta", "x"}}, 422},
           {"meta nested too deeply", path, Json{{"message", "x"}, {"meta", deep}}, 422},
       })
    EXPECT_EQ(server.post(r.target, r.body).status, r.status) << r.what;
  // None of the refused posts may have stored a message.
  EXPECT_EQ(messages()["total"], 0);

  const Json hostile{{"message", "<img src=x onerror=alert(1)>"},
                     {"title", "**Deploy** <script>alert(1)</script>"},
                     {"status", "<b>ok</b>"},
                     {"source", "GitHub"},
                     {"url", "https://example.com/run/1"},
                     {"meta", {{"build_number", 42}, {"startedAt", "2026-01-02T03:04:05Z"}}},
                     {"extra", "dropped"}};
  auto posted = server.post(path, hostile);
  ASSERT_EQ(posted.status, 201u) << posted.body;
  const auto page = messages();
  ASSERT_EQ(page["total"], 1);
  const auto message = page["data"][0];
  // Webhook messages have no user author.
  EXPECT_TRUE(message["author"].is_null());
  // The message text is stored verbatim, not escaped.
  EXPECT_EQ(message["content"]["text"], "<img src=x onerror=alert(1)>");
  const auto card = message["content"]["webhook"];
  EXPECT_EQ(card["title"], "**Deploy** <script>alert(1)</script>");  // kept as text; the client shows it as text
  EXPECT_EQ(card["status"], "info");                                 // an unknown status reads as info
  EXPECT_EQ(card["meta"]["build_number"], 42);
  EXPECT_FALSE(card.contains("extra"));
  EXPECT_EQ(message["content"]["webhook_id"], hook["id"]);

  // A switched-off webhook refuses posts.
  send(server, Verb::patch, base, Json{{"active", false}}, as(w.owner, w.acme));
  // The valid secret now answers 403, and the count stays at 1.
  EXPECT_EQ(server.post(path, Json{{"message", "off"}}).status, 403u);
  EXPECT_EQ(messages()["total"], 1);
}

}  // namespace
}  // namespace kvor::testing
