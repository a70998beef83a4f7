/*
 * Checks the presence routes for authentication, for ownership of connection ids, and for the
 * members-only enterprise snapshot with its computed statuses.
 */
#include <gtest/gtest.h>

#include "testing/factories.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

TEST(PresenceAccess, RequiresAuthentication) {
  TestServer server;
  for (const auto& target :
       {"/api/user/activity", "/api/presence/heartbeat", "/api/presence/disconnect", "/api/presence/dnd"})
    EXPECT_EQ(send(server, Verb::post, target, Json::object()).status, 401u) << target;
  EXPECT_EQ(server.get("/api/presence/enterprise/1").status, 401u);
}

// A window's connection id belongs to the user who reported it first: another user can
// neither refresh nor end it.
TEST(PresenceAccess, AnotherUsersConnectionIsRefused) {
  TestServer server;
  auto ana = make_user(server, "ana");
  auto bo = make_user(server, "bo");
  const Json beat{{"connection_id", "win-ana-1"}, {"device", "desktop"}, {"state", "active"}};
  ASSERT_EQ(send(server, Verb::post, "/api/presence/heartbeat", beat, ana.auth()).status, 200u);

  // Bo reusing ana's connection id is refused for both heartbeat and disconnect, and the row still
  // belongs to ana.
  EXPECT_EQ(send(server, Verb::post, "/api/presence/heartbeat", beat, bo.auth()).status, 403u);
  EXPECT_EQ(
      send(server, Verb::post, "/api/presence/disconnect", Json{{"connection_id", "win-ana-1"}}, bo.auth()).status,
      403u);
  server.db().with([&](db::Connection& db) {
    auto row = db.query_one("SELECT user_id FROM presence_connections WHERE connection_id = 'win-ana-1'");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->integer("user_id"), ana.id);
  });
  // An active connection and no activity reports make ana online.
  EXPECT_EQ(server.get("/api/auth/me", ana.auth()).json()["presence"]["status"], "online");

  EXPECT_EQ(
      send(server, Verb::post, "/api/presence/disconnect", Json{{"connection_id", "win-ana-1"}}, ana.auth()).status,
      200u);
  // Removing her only connection makes her offline at once, without waiting for a sweep.
  EXPECT_EQ(server.get("/api/auth/me", ana.auth()).json()["presence"]["status"], "offline");
}

// The snapshot is for members only and lists every member with status and away type.
TEST(PresenceAccess, EnterpriseSnapshotForMembersOfEveryRole) {
  TestServer server;
  auto owner = make_user(server, "owner");
  auto admin = make_user(server, "admin");
  auto member = make_user(server, "member");
  auto stranger = make_user(server, "stranger");
  auto acme = make_enterprise(server, owner);
  add_member(server, acme, admin, "admin");
  add_member(server, acme, member, "member");
  make_enterprise(server, stranger, "Other");
  // The admin's one idle heartbeat should show as away with away_type idle. The others never send
  // one and stay offline.
  send(server, Verb::post, "/api/presence/heartbeat",
       Json{{"connection_id", "w1"}, {"device", "web"}, {"state", "idle"}}, admin.auth());

  const auto target = "/api/presence/enterprise/" + std::to_string(acme.id);
  for (const auto* user : {&owner, &admin, &member}) {
    auto reply = server.get(target, user->auth());
    ASSERT_EQ(reply.status, 200u) << reply.body;
    const auto users = reply.json()["users"];
    // The owner, the admin and the member all see the same three entries.
    ASSERT_EQ(users.size(), 3u);
    for (const auto& entry : users) {
      const bool is_admin = entry["user_id"] == admin.id;
      EXPECT_EQ(entry["status"], is_admin ? "away" : "offline") << entry.dump();
      EXPECT_EQ(entry["away_type"], is_admin ? Json("idle") : Json(nullptr)) << entry.dump();
    }
  }
  // The stranger belongs only to its own enterprise, so acme's snapshot is refused with 403.
  EXPECT_EQ(server.get(target, stranger.auth()).status, 403u);
}

}  // namespace
}  // namespace kvor::testing
