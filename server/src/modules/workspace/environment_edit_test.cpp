/*
 * Tests the environment edit route. The first test covers who may edit it, which inputs are
 * refused, and that only the fields sent are stored. The second checks that the edit reaches every
 * window on the enterprise channel. make_folder creates folders through the API for the folder
 * cases.
 */
#include <gtest/gtest.h>

#include "testing/workspace.hpp"
#include "testing/ws_client.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

// Creates a top-level folder with no emoji in the enterprise and returns its id, reporting a
// non-201 reply as a test failure.
std::int64_t make_folder(TestServer& server, const TestEnterprise& enterprise, const TestUser& user,
                         const std::string& name) {
  auto reply =
      send(server, Verb::post, "/api/folder",
           Json{{"name", name}, {"parent_id", nullptr}, {"enterprise_id", enterprise.id}, {"emoji", ""}}, user.auth());
  EXPECT_EQ(reply.status, 201u) << reply.body;
  return reply.json()["folder"]["id"].get<std::int64_t>();
}

// Who may edit, what is validated, and what a successful edit stores: only the fields sent change.
TEST(EnvironmentEdit, AccessValidationAndStoredFields) {
  TestServer server;
  auto owner = make_user(server, "owner");
  auto manager = make_user(server, "manager");
  auto editor = make_user(server, "editor");
  auto stranger = make_user(server, "stranger");
  auto acme = make_enterprise(server, owner);
  auto other = make_enterprise(server, stranger);
  add_member(server, acme, manager, "member");
  add_member(server, acme, editor, "member");
  auto env = make_environment(server, acme, owner, "Board");
  // The manager gets the level that may manage the environment, while the editor's edit level does
  // not allow it.
  grant(server, env, manager, "complete_access");
  grant(server, env, editor, "edit");
  const auto folder = make_folder(server, acme, owner, "Projetos");
  const auto foreign_folder = make_folder(server, other, stranger, "Alheia");
  const auto path = "/api/environment/" + std::to_string(env.id);
  // A null user sends the request with no headers, which gives the 401 case.
  auto put = [&](const TestUser* user, const Json& body) {
    return send(server, Verb::put, path, body, user ? user->auth() : std::map<std::string, std::string>{});
  };
  // The refusals and the 404 check reuse this body, so its name never reaches the environment.
  const Json rename{{"enterprise_id", acme.id}, {"name", "Renamed"}, {"lead", true}};

  struct Case {
    const char* what;
    const TestUser* user;
    Json body;
    unsigned status;
  };
  const std::vector<Case> refusals = {
      {"no token", nullptr, rename, 401},
      {"outsider", &stranger, rename, 403},
      {"edit level cannot manage", &editor, rename, 403},
      {"another enterprise's id", &owner, Json{{"enterprise_id", other.id}, {"name", "X"}}, 403},
      {"blank name", &owner, Json{{"name", "   "}}, 422},
      {"long name", &owner, Json{{"name", std::string(121, 'a')}}, 422},
      {"colour not hex", &owner, Json{{"color", "red; background:url(x)"}}, 422},
      {"markup as emoji", &owner, Json{{"photo", "<img>"}}, 422},
      {"unknown folder", &owner, Json{{"folder_id", 999999}}, 422},
      {"folder of another enterprise", &owner, Json{{"folder_id", foreign_folder}}, 422},
  };
  for (const auto& k : refusals) EXPECT_EQ(put(k.user, k.body).status, k.status) << k.what;
  // An unknown environment id answers 404 even to a caller who owns others.
  EXPECT_EQ(send(server, Verb::put, "/api/environment/999999", rename, owner.auth()).status, 404u);

  // A manager of the environment renames it, gives it an emoji and puts it in a folder.
  auto edited = put(&manager, Json{{"enterprise_id", acme.id},
                                   {"name", "  Vendas  "},
                                   {"photo", "🚀"},
                                   {"color", nullptr},
                                   {"folder_id", folder},
                                   {"lead", true}});
  ASSERT_EQ(edited.status, 200u) << edited.body;
  auto stored = edited.json()["environment"];
  EXPECT_EQ(stored["name"], "Vendas");
  EXPECT_EQ(stored["photo"], "🚀");
  EXPECT_EQ(stored["folder_id"], folder);
  EXPECT_EQ(stored["can_manage"], true);

  // Only what is sent changes; a null folder takes it back to the root.
  auto recoloured = put(&owner, Json{{"color", "#16a34a"}, {"photo", ""}, {"folder_id", nullptr}});
  ASSERT_EQ(recoloured.status, 200u) << recoloured.body;
  stored = recoloured.json()["environment"];
  EXPECT_EQ(stored["name"], "Vendas");
  EXPECT_EQ(stored["color"], "#16a34a");
  EXPECT_EQ(stored["photo"], "");
  EXPECT_TRUE(stored["folder_id"].is_null());
  auto tree = server.get("/api/folder?enterprise_id=" + std::to_string(acme.id), owner.auth()).json();
  ASSERT_EQ(tree["environments"].size(), 1u);
  EXPECT_EQ(tree["environments"][0]["name"], "Vendas");
}

// The edit reaches every window on the enterprise channel, the editing one included.
TEST(EnvironmentEdit, BroadcastsTheUpdate) {
  TestServer server;
  auto owner = make_user(server, "owner");
  auto member = make_user(server, "member");
  auto acme = make_enterprise(server, owner);
  add_member(server, acme, member, "member");
  auto env = make_environment(server, acme, owner, "Board");
  // The enterprise channel that both windows join, so that each sees the edit.
  const auto channel = "private-enterprise." + std::to_string(acme.id);
  WsClient mine(server.port(), "/app/kvor-local?protocol=7"), theirs(server.port(), "/app/kvor-local?protocol=7");
  // The server signs the subscription for this socket and channel at /api/broadcasting/auth; the
  // socket id is returned so that a request can name its window.
  auto join = [&](WsClient& client, const TestUser& user) {
    const auto socket = client.established();
    auto reply = send(server, Verb::post, "/api/broadcasting/auth",
                      Json{{"socket_id", socket}, {"channel_name", channel}}, user.auth());
    EXPECT_EQ(reply.status, 200u) << reply.body;
    client.subscribe(channel, reply.json()["auth"].get<std::string>());
    return socket;
  };
  const auto my_socket = join(mine, owner);
  join(theirs, member);
  auto headers = owner.auth();
  // The PUT names the owner's own socket as its sender, yet that window must still receive the
  // event.
  headers["X-Socket-ID"] = my_socket;
  ASSERT_EQ(send(server, Verb::put, "/api/environment/" + std::to_string(env.id), Json{{"name", "Novo nome"}}, headers)
                .status,
            200u);
  for (auto* client : {&mine, &theirs}) {
    auto frame = client->next();
    EXPECT_EQ(frame["event"], "environment.updated");
    EXPECT_EQ(frame["data"]["environment"]["name"], "Novo nome");
  }
}

}  // namespace
}  // namespace kvor::testing
