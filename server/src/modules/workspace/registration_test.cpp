/*
 * Exercises environment creation, replacement and deletion, column ordering, enterprise search,
 * and environment broadcasts through the HTTP and push endpoints of a fresh TestServer per test.
 * Each test builds a Team: an owner who creates the enterprise and a member added with the member
 * role. The create helper sends a complete default body, which each call overrides key by key, so
 * every case varies one field at a time. Broadcast checks join the private enterprise channel
 * through /api/broadcasting/auth and then read frames in order, so every expected frame has to be
 * consumed before the next action.
 */
#include <gtest/gtest.h>

#include "testing/workspace.hpp"
#include "testing/ws_client.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

// Push connection path used by every WsClient in this file.
constexpr const char* kPush = "/app/kvor-local?protocol=7";

struct Team {
  TestUser owner, member;
  TestEnterprise acme;
};

Team make_team(TestServer& server) {
  // acme starts empty and is filled afterwards because make_enterprise needs the owner to exist
  // first.
  Team t{make_user(server, "owner"), make_user(server, "member"), {}};
  t.acme = make_enterprise(server, t.owner);
  add_member(server, t.acme, t.member, "member");
  return t;
}

// Merges extra over the defaults with top-level replacement. The extra headers are inserted into
// the auth headers, where std::map::insert never overwrites an existing key. The body always
// carries user_id 999 to show that it is ignored.
Reply create(TestServer& server, const TestUser& user, const TestEnterprise& enterprise, Json extra = Json::object(),
             const std::map<std::string, std::string>& more = {}) {
  Json body{{"name", "Novo"},         {"user_id", 999}, {"enterprise_id", enterprise.id},
            {"permission", "public"}, {"photo", ""},    {"folder_id", nullptr},
            {"lead", true},           {"color", ""}};
  body.update(extra);
  auto headers = user.auth();
  headers.insert(more.begin(), more.end());
  return send(server, Verb::post, "/api/environment", body, headers);
}

std::vector<std::string> titles(const Json& list, const char* field) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item[field].get<std::string>());
  return out;
}

// Creating makes the caller the owner whatever user_id says, validates its input, and the
// last live environment of an enterprise is refused with its own code until a replacement
// exists.
TEST(EnvironmentRegistration, CreateReplaceAndTheLastEnvironment) {
  TestServer server;
  auto t = make_team(server);
  auto made = create(server, t.member, t.acme, {{"name", "  Mine "}, {"permission", "private"}, {"photo", "🚀"}});
  ASSERT_EQ(made.status, 201u) << made.body;
  const auto env = made.json()["environment"];
  EXPECT_EQ(env["name"], "Mine");
  EXPECT_EQ(env["permission"], "private");
  EXPECT_EQ(env["can_manage"], true);
  EXPECT_TRUE(env["uuid"].is_string());
  const auto id = env["id"].get<std::int64_t>();
  // The permission row must name the caller, not the 999 sent in the body.
  server.db().with([&](db::Connection& db) {
    EXPECT_EQ(
        db.query_one("SELECT user_id FROM environment_permissions WHERE environment_id = ?", {id})->integer("user_id"),
        t.member.id);
  });
  // Each bad value replaces one field of an otherwise valid body and must be rejected with 422 on
  // its own.
  for (const auto& bad : {Json{{"name", ""}}, Json{{"permission", "secret"}}, Json{{"color", "blue"}},
                          Json{{"folder_id", 999999}}, Json{{"photo", "<script>"}}})
    EXPECT_EQ(create(server, t.member, t.acme, bad).status, 422u) << bad.dump();

  // Deleting: the owner of the enterprise may; it is the last one after that.
  const auto path = "/api/environment/" + std::to_string(id);
  // With this second environment the enterprise holds two live ones, so the first delete below
  // passes the count check and the second hits it.
  auto other = create(server, t.owner, t.acme).json()["environment"];
  // The member lacks complete_access on the owner's environment, so the refusal is a plain 403
  // with no code.
  auto refused = send(server, Verb::delete_, "/api/environment/" + std::to_string(other["id"].get<std::int64_t>()),
                      Json(), t.member.auth());
  EXPECT_EQ(refused.status, 403u);
  EXPECT_FALSE(refused.json().contains("code"));  // a plain permission refusal is not "last environment"
  ASSERT_EQ(send(server, Verb::delete_, path, Json(), t.owner.auth()).status, 200u);
  auto last = send(server, Verb::delete_, "/api/environment/" + std::to_string(other["id"].get<std::int64_t>()), Json(),
                   t.owner.auth());
  EXPECT_EQ(last.status, 403u);
  EXPECT_EQ(last.json()["code"], "last_environment");
  // A soft-deleted environment is no longer found by its own route.
  EXPECT_EQ(server.get(path + "/uuid", t.owner.auth()).status, 404u);

  // Replacement: the new one exists and the old one is in the trash, in one step; only for
  // an environment the caller manages.
  const auto old_id = other["id"].get<std::int64_t>();
  EXPECT_EQ(create(server, t.member, t.acme, {{"old_environment_id", old_id}}).status, 403u);
  // Replacement succeeds even though "other" is the last live environment; afterwards the listing
  // holds only the successor.
  auto replaced = create(server, t.owner, t.acme, {{"name", "Successor"}, {"old_environment_id", old_id}});
  ASSERT_EQ(replaced.status, 201u) << replaced.body;
  auto list = server.get("/api/environment/user?enterprise_id=" + std::to_string(t.acme.id), t.owner.auth()).json();
  EXPECT_EQ(titles(list["environments"], "name"), std::vector<std::string>{"Successor"});
}

// Columns sent with explicit sorts keep the listed order whatever order they arrive in.
TEST(EnvironmentRegistration, ColumnsKeepTheirExplicitOrder) {
  TestServer server;
  auto t = make_team(server);
  const auto env = create(server, t.owner, t.acme).json()["environment"];
  // Sorts arrive as 2, 0, 1; the listing must follow the sort values, not the insertion order.
  for (auto [name, sort] : {std::pair{"Third", 2}, std::pair{"First", 0}, std::pair{"Second", 1}}) {
    auto reply = send(server, Verb::post, "/api/pipeline",
                      Json{{"name", name},
                           {"enterprise_id", t.acme.id},
                           {"environment_id", env["id"]},
                           {"color", ""},
                           {"hide", 0},
                           {"photo", ""},
                           {"sort", sort}},
                      t.owner.auth());
    ASSERT_EQ(reply.status, 201u) << reply.body;
  }
  auto columns =
      server.get("/api/pipeline/get-all/" + std::to_string(env["id"].get<std::int64_t>()), t.owner.auth()).json();
  EXPECT_EQ(titles(columns["pipelines"], "name"), (std::vector<std::string>{"First", "Second", "Third"}));
}

// Environment and task search: % and _ are literal, accents and case are ignored, only what
// the caller may see is found, and the task search pages.
TEST(EnterpriseSearch, EscapingVisibilityAndPaging) {
  TestServer server;
  auto t = make_team(server);
  for (const auto* name : {"100% Real", "100 Real", "a_b", "axb", "Ação Já"})
    make_environment(server, t.acme, t.owner, name);
  auto hidden = make_environment(server, t.acme, t.owner, "Ação secreta", "private");
  auto env_search = [&](const TestUser& user, const std::string& text) {
    return titles(
        server.get("/api/environment/user?enterprise_id=" + std::to_string(t.acme.id) + "&search=" + text, user.auth())
            .json()["environments"],
        "name");
  };
  using Names = std::vector<std::string>;
  // %25 is the URL-encoded percent sign. It must match literally, so "100 Real" is not found as it
  // would be under a LIKE wildcard.
  EXPECT_EQ(env_search(t.member, "%25"), Names{"100% Real"});
  // Underscore is literal too: "a_b" matches and "axb" does not.
  EXPECT_EQ(env_search(t.member, "_"), Names{"a_b"});
  EXPECT_EQ(env_search(t.member, "ACAO"), Names{"Ação Já"});
  // Only the owner sees the private "Ação secreta"; the member's search for the same text finds
  // just "Ação Já".
  EXPECT_EQ(env_search(t.owner, "acao"), (Names{"Ação Já", "Ação secreta"}));
  // Text containing a quote and SQL keywords is matched as plain text and finds nothing.
  EXPECT_EQ(env_search(t.member, "%27%20OR%201%3D1%20--"), Names{});

  // 45 visible tasks with "plan" over 3 pages, and a private one of the owner's that the member never gets.
  auto board = make_environment(server, t.acme, t.owner, "Board");
  const auto column = make_pipeline(server, board, "To do");
  // Titles run from "Plan 100" to "Plan 144". At 20 per page that gives pages of 20, 20 and 5, so
  // last_page is 3 and the first row is "Plan 100".
  for (int i = 0; i < 45; ++i) make_card(server, board, column, t.owner, "Plan " + std::to_string(100 + i));
  make_card(server, board, column, t.owner, "Plan private", true);
  make_card(server, board, column, t.owner, "50% off");
  make_card(server, hidden, make_pipeline(server, hidden, "X"), t.owner, "Plan hidden");
  auto page = [&](const TestUser& user, const std::string& text, int n) {
    return server
        .get("/api/card/all-card/" + std::to_string(t.acme.id) + "?search=" + text + "&page=" + std::to_string(n),
             user.auth())
        .json()["card"];
  };
  auto first = page(t.member, "PLAN", 1);
  EXPECT_EQ(first["total"], 45);
  EXPECT_EQ(first["last_page"], 3);
  EXPECT_EQ(first["data"].size(), 20u);
  EXPECT_EQ(first["data"][0]["title"], "Plan 100");
  EXPECT_EQ(first["data"][0]["placements"][0]["environment_uuid"], board.uuid);
  EXPECT_EQ(first["data"][0]["placements"][0]["pipeline_id"], column);
  EXPECT_TRUE(first["next_page_url"].get<std::string>().find("page=2") != std::string::npos);
  auto third = page(t.member, "PLAN", 3);
  EXPECT_EQ(third["data"].size(), 5u);
  EXPECT_TRUE(third["next_page_url"].is_null());
  // 45 + the owner's private task + the card on the private board = 47.
  EXPECT_EQ(page(t.owner, "plan", 1)["total"], 47);  // the private task and the private board's
  EXPECT_EQ(titles(page(t.member, "%25", 1)["data"], "title"), std::vector<std::string>{"50% off"});
  EXPECT_TRUE(page(t.member, "_", 1)["data"].empty());
  // A user outside the enterprise is refused outright.
  EXPECT_EQ(server.get("/api/card/all-card/" + std::to_string(t.acme.id), make_user(server, "x").auth()).status, 403u);
}

// environment.created / updated / deleted reach every window on the enterprise channel, the
// acting one included; a private environment's record goes only to the people who may see it.
TEST(EnvironmentRegistration, LifecycleBroadcastsReachEveryWindow) {
  TestServer server;
  auto t = make_team(server);
  const auto channel = "private-enterprise." + std::to_string(t.acme.id);
  WsClient mine(server.port(), kPush), theirs(server.port(), kPush);
  // Authorizes the socket for the enterprise channel over HTTP and subscribes with the returned
  // signature.
  auto join = [&](WsClient& client, const TestUser& user) {
    const auto socket = client.established();
    auto reply = send(server, Verb::post, "/api/broadcasting/auth",
                      Json{{"socket_id", socket}, {"channel_name", channel}}, user.auth());
    EXPECT_EQ(reply.status, 200u) << reply.body;
    client.subscribe(channel, reply.json()["auth"].get<std::string>());
    return socket;
  };
  const auto my_socket = join(mine, t.owner);
  join(theirs, t.member);

  // The acting window's socket id is sent, yet the loop below expects that window to receive the
  // event as well.
  auto made = create(server, t.owner, t.acme, {{"name", "Shared"}}, {{"X-Socket-ID", my_socket}});
  ASSERT_EQ(made.status, 201u);
  const auto id = made.json()["environment"]["id"];
  for (auto* client : {&mine, &theirs}) {
    auto frame = client->next();
    EXPECT_EQ(frame["event"], "environment.created");
    EXPECT_EQ(frame["data"]["environment"]["id"], id);
    EXPECT_EQ(frame["data"]["environment"]["name"], "Shared");
  }
  ASSERT_EQ(
      send(server, Verb::put, "/api/environment/color/emoji", Json{{"id", id}, {"color", nullptr}, {"photo", "🔥"}},
           {{"Authorization", "Bearer " + t.owner.token}, {"X-Socket-ID", my_socket}})
          .status,
      200u);
  for (auto* client : {&mine, &theirs}) {
    auto frame = client->next();
    EXPECT_EQ(frame["event"], "environment.updated");
    EXPECT_EQ(frame["data"]["environment"]["photo"], "🔥");
  }
  // A private one: the member, who may not see it, learns only its id (to refresh the tree).
  auto secret = create(server, t.owner, t.acme, {{"name", "Hidden name"}, {"permission", "private"}});
  auto seen = theirs.next();
  EXPECT_EQ(seen["event"], "environment.created");
  EXPECT_EQ(seen.dump().find("Hidden name"), std::string::npos);
  // Consumes the owner's frame for the private create so the next read on this client is the
  // deletion.
  mine.next();
  ASSERT_EQ(send(server, Verb::delete_, "/api/environment/" + std::to_string(id.get<std::int64_t>()), Json(),
                 {{"Authorization", "Bearer " + t.owner.token}, {"X-Socket-ID", my_socket}})
                .status,
            200u);
  for (auto* client : {&mine, &theirs}) {
    auto frame = client->next();
    EXPECT_EQ(frame["event"], "environment.deleted");
    EXPECT_EQ(frame["data"]["environment_id"], id);
  }
}

}  // namespace
}  // namespace kvor::testing
