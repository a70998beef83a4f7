/*
 * Drives the workspace permission and card-relation routes through a TestServer over HTTP and
 * checks status codes, response bodies and push events. Each test builds a World: a board with its
 * owner, a user named member added to the board's enterprise, and an outsider who is never added.
 * Push events are observed through WsClient windows. Each window first gets a socket id, has
 * /api/broadcasting/auth sign the channel for that socket and user, then subscribes with the
 * returned auth string. Windows must join before the requests under test, because next() then
 * returns events in arrival order.
 */
#include <gtest/gtest.h>

#include "testing/workspace.hpp"
#include "testing/ws_client.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

// Both test windows connect on this path.
constexpr const char* kPush = "/app/kvor-local?protocol=7";

struct World {
  TestBoard b;
  TestUser member, outsider;
};

World make_world(TestServer& server) {
  // Braced members are initialised in declaration order, so the board exists before either user is
  // made.
  World w{make_board(server), make_user(server, "member"), make_user(server, "outsider")};
  add_member(server, w.b.acme, w.member, "member");
  return w;
}

/// A window of `user` listening on a channel it may join.
std::string join(TestServer& server, WsClient& client, const TestUser& user, const std::string& channel) {
  // The socket id from the handshake is sent with the channel name, and the signed "auth" answer
  // is what subscribe needs. The function returns that socket id.
  const auto socket = client.established();
  auto reply = send(server, Verb::post, "/api/broadcasting/auth",
                    Json{{"socket_id", socket}, {"channel_name", channel}}, user.auth());
  EXPECT_EQ(reply.status, 200u) << reply.body;
  client.subscribe(channel, reply.json()["auth"].get<std::string>());
  return socket;
}

Reply post(TestServer& server, const TestUser& user, const std::string& path, const Json& body) {
  return send(server, Verb::post, path, body, user.auth());
}

// Each handler calls require_user first, so an unauthenticated request fails with 401 before its
// body or the id 1 is looked at.
TEST(EnvironmentPermissions, RequireAuthentication) {
  TestServer server;
  for (const auto& [verb, path] : std::vector<std::pair<Verb, std::string>>{
           {Verb::get, "/api/permission-environment/see-permissions/1"},
           {Verb::post, "/api/permission-environment"},
           {Verb::post, "/api/permission-environment/delete"},
           {Verb::post, "/api/environment/update-permission"},
           {Verb::get, "/api/card/get-with-relatition/1"}})
    EXPECT_EQ(send(server, verb, path, Json::object()).status, 401u) << path;
}

// The member list shows who may open the environment; only its managers change it, only
// with members of the enterprise and known levels, and each change reaches the person
// concerned on their own channel and the environment's open windows.
TEST(EnvironmentPermissions, ListAddChangeRemoveAndTheirEvents) {
  TestServer server;
  auto w = make_world(server);
  const auto env = std::to_string(w.b.env.id);
  auto see = [&](const TestUser& user) {
    return server.get("/api/permission-environment/see-permissions/" + env, user.auth());
  };
  // The outsider is not in the enterprise, so require_environment refuses them.
  EXPECT_EQ(see(w.outsider).status, 403u);
  auto listed = see(w.member);
  ASSERT_EQ(listed.status, 200u) << listed.body;
  // The board is public, so the member appears with view through its visibility and is not listed
  // in environment_permissions. The owner appears with owner. Users whose level is none are
  // skipped.
  ASSERT_EQ(listed.json()["permissions"].size(), 2u);  // a public board: owner and member
  for (const auto& entry : listed.json()["permissions"])
    EXPECT_EQ(entry["role_environment"], entry["user_id"] == w.b.owner.id ? "owner" : "view");

  WsClient mine(server.port(), kPush), board(server.port(), kPush);
  // Listens on the member's own user channel, where permission_changed reaches the person
  // concerned.
  join(server, mine, w.member, "private-user." + std::to_string(w.member.id));
  join(server, board, w.b.owner, w.b.env.channel());

  const Json grant_edit{{"environment_id", w.b.env.id}, {"user_id", w.member.id}, {"permission", "edit"}};
  // The member holds only view, below the complete_access the route demands, so the answer is 403.
  EXPECT_EQ(post(server, w.member, "/api/permission-environment", grant_edit).status, 403u);
  // The level is valid, but require_enterprise_member finds no membership row for the outsider, so
  // the answer is 422.
  EXPECT_EQ(post(server, w.b.owner, "/api/permission-environment",
                 Json{{"environment_id", w.b.env.id}, {"user_id", w.outsider.id}, {"permission", "edit"}})
                .status,
            422u);
  // parse_level rejects the level name, so member_level answers 422 before the member is checked.
  EXPECT_EQ(post(server, w.b.owner, "/api/permission-environment",
                 Json{{"environment_id", w.b.env.id}, {"user_id", w.member.id}, {"permission", "god"}})
                .status,
            422u);
  ASSERT_EQ(post(server, w.b.owner, "/api/permission-environment", grant_edit).status, 200u);
  // Both windows get the same event, and it must be the first on each. None of the rejected
  // requests above may have announced anything.
  for (auto* client : {&mine, &board}) {
    auto event = client->next();
    EXPECT_EQ(event["event"], "environment.permission.updated");
    EXPECT_EQ(event["data"]["environment_id"], w.b.env.id);
    EXPECT_EQ(event["data"]["user_id"], w.member.id);
    EXPECT_EQ(event["data"]["role_environment"], "edit");
  }

  // Private now: the member stays through their listing; taken off, they lose the board.
  ASSERT_EQ(post(server, w.b.owner, "/api/environment/update-permission",
                 Json{{"environment_id", w.b.env.id}, {"permission", "private"}, {"only_member", 0}})
                .status,
            200u);
  // The earlier privacy change left the member in the audience through their listing, so nothing
  // reached their channel. The removal is therefore the next event they get.
  ASSERT_EQ(post(server, w.b.owner, "/api/permission-environment/delete",
                 Json{{"environment_id", w.b.env.id}, {"user_id", w.member.id}})
                .status,
            200u);
  auto removed = mine.next();
  EXPECT_EQ(removed["event"], "environment.permission.updated");
  // The board is private and the member has no listing, so level_in is none and the role goes out
  // as null.
  EXPECT_TRUE(removed["data"]["role_environment"].is_null());
  EXPECT_EQ(see(w.member).status, 403u);
  // The member's row is already gone, so the lookup finds nothing and the answer is 404.
  EXPECT_EQ(post(server, w.b.owner, "/api/permission-environment/delete",
                 Json{{"environment_id", w.b.env.id}, {"user_id", w.member.id}})
                .status,
            404u);

  // Public again: the member regains viewing and is told so.
  ASSERT_EQ(post(server, w.b.owner, "/api/environment/update-permission",
                 Json{{"environment_id", w.b.env.id}, {"permission", "public"}})
                .status,
            200u);
  // Making the board public puts the member back in the audience. The symmetric difference of
  // before and after holds them, and they are told their level is view.
  auto regained = mine.next();
  EXPECT_EQ(regained["event"], "environment.permission.updated");
  EXPECT_EQ(regained["data"]["role_environment"], "view");
  // Any value other than empty, public or private is rejected before any change is made.
  EXPECT_EQ(post(server, w.b.owner, "/api/environment/update-permission",
                 Json{{"environment_id", w.b.env.id}, {"permission", "secret"}})
                .status,
            422u);
}

// A card read with its relations follows the card's own access rules.
TEST(CardWithRelations, FollowsTheCardsAccess) {
  TestServer server;
  auto w = make_world(server);
  const auto column = make_pipeline(server, w.b.env, "To do");
  const auto open = make_card(server, w.b.env, column, w.b.owner, "Open card");
  // The member cannot read this card and gets 404, the same as for a card that does not exist.
  const auto hidden = make_card(server, w.b.env, column, w.b.owner, "Hidden card", true);
  auto read = [&](const TestUser& user, const TestCard& card) {
    return server.get("/api/card/get-with-relatition/" + std::to_string(card.id), user.auth());
  };
  auto answer = read(w.member, open);
  ASSERT_EQ(answer.status, 200u) << answer.body;
  EXPECT_EQ(answer.json()["card"]["title"], "Open card");
  // The first placement in card_pivots is the one on the test board.
  EXPECT_EQ(answer.json()["card"]["card_pivots"][0]["environment_id"], w.b.env.id);
  EXPECT_EQ(read(w.member, hidden).status, 404u);
  // Only a refusal is required; the test does not check which status is returned.
  EXPECT_NE(read(w.outsider, open).status, 200u);
  // parse_ref rejects non-numeric text with 422 before any card lookup.
  EXPECT_EQ(server.get("/api/card/get-with-relatition/abc", w.member.auth()).status, 422u);
}

}  // namespace
}  // namespace kvor::testing
