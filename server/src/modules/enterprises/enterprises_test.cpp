/*
 * Tests the enterprise routes over HTTP against a shared world: Acme with an owner, an admin and a
 * member, and a stranger who owns Other. The cases cover 401 without authentication, success for
 * every role and refusal for the stranger across the enterprise-scoped endpoints (including the
 * payments port), 404 and 422 for deleted, unknown and malformed identifiers, a suggestion after
 * removal, refusal of other users' ids, X-Enterprise-Id and X-Environment-Id granting nothing, and
 * creation making the creator owner.
 */
#include <gtest/gtest.h>

#include "testing/factories.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

// Acme (owner, admin, member) and a stranger who owns Other.
struct World {
  TestUser owner, admin, member, stranger;
  TestEnterprise acme, other;
};

World make_world(TestServer& server) {
  // Aggregate initialisation follows declaration order. The two empty braces are the enterprises,
  // which are filled below once their owners exist.
  World w{make_user(server, "owner"),
          make_user(server, "admin"),
          make_user(server, "member"),
          make_user(server, "stranger"),
          {},
          {}};
  w.acme = make_enterprise(server, w.owner, "Acme");
  w.other = make_enterprise(server, w.stranger, "Other");
  add_member(server, w.acme, w.admin, "admin");
  add_member(server, w.acme, w.member, "member");
  return w;
}

TEST(EnterpriseAccess, RequiresAuthentication) {
  TestServer server;
  // Each target must answer 401 before any enterprise lookup, even with a well-formed uuid or id.
  for (const auto& target : {"/api/enterprise/6f1c2a9e-3b4d-4c5e-8f60-718293a4b5c6/uuid", "/api/presence/enterprise/1",
                             "/api/auth/permission?enterprise_id=1", "/api/enterprise/user"})
    EXPECT_EQ(server.get(target).status, 401u) << target;
}

// Every enterprise-scoped endpoint, for each kind of caller. Members, admins and the owner
// read the same things here; the answer carries the caller's own role.
TEST(EnterpriseAccess, MembersOfEveryRoleAreServedAndOthersRefused) {
  TestServer server;
  auto w = make_world(server);
  const auto e = std::to_string(w.acme.id);
  struct Case {
    Verb verb;
    std::string target;
    Json body;
    unsigned member_status;    // for owner, admin and member alike
    unsigned stranger_status;  // a user of another enterprise
  };
  // The last-enterprise GET is the only case that refuses the stranger with 404 rather than 403,
  // because that route turns forbidden into not found.
  const std::vector<Case> cases{
      {Verb::get, "/api/enterprise/" + w.acme.uuid + "/uuid", nullptr, 200, 403},
      {Verb::get, "/api/auth/permission?enterprise_id=" + e, nullptr, 200, 403},
      {Verb::post, "/api/users/switch-enterprise", Json{{"enterprise_id", w.acme.id}}, 200, 403},
      {Verb::post, "/api/users/last-enterprise", Json{{"enterprise_uuid", w.acme.uuid}, {"source", "route"}}, 200, 403},
      {Verb::get, "/api/users/last-enterprise?enterprise_uuid=" + w.acme.uuid, nullptr, 200, 404},
      {Verb::get, "/api/presence/enterprise/" + e, nullptr, 200, 403},
      {Verb::post, "/api/broadcasting/auth", Json{{"socket_id", "1.2"}, {"channel_name", "private-enterprise." + e}},
       200, 403},
  };
  const std::vector<std::pair<const TestUser*, std::string>> members{
      {&w.owner, "owner"}, {&w.admin, "admin"}, {&w.member, "member"}};
  // Each endpoint is called as the three Acme roles and then as the stranger; a refusal must still
  // carry a string message.
  for (const auto& c : cases) {
    for (const auto& [user, role] : members) {
      auto reply = send(server, c.verb, c.target, c.body, user->auth());
      EXPECT_EQ(reply.status, c.member_status) << c.target << " as " << role << ": " << reply.body;
    }
    auto refused = send(server, c.verb, c.target, c.body, w.stranger.auth());
    EXPECT_EQ(refused.status, c.stranger_status) << c.target << ": " << refused.body;
    EXPECT_TRUE(refused.json()["message"].is_string()) << c.target;
  }
  // Both routes echo the caller's own role, for example "admin" for the admin.
  for (const auto& [user, role] : members) {
    EXPECT_EQ(server.get("/api/auth/permission?enterprise_id=" + e, user->auth()).json()["role"]["role_name"], role);
    EXPECT_EQ(server.get("/api/enterprise/" + w.acme.uuid + "/uuid", user->auth()).json()["enterprise"]["role"], role);
  }
  // The payments API signs the enterprise channel under the same rule.
  auto pay = [&](const TestUser& user) {
    // The payments server listens on its own port, so the body is sent through the raw request
    // helper as dumped JSON.
    return request(server.payments_port(), Verb::post, "/api/broadcasting/auth",
                   Json{{"socket_id", "1.2"}, {"channel_name", "private-enterprise." + e}}.dump(), user.auth());
  };
  EXPECT_EQ(pay(w.member).status, 200u);
  EXPECT_EQ(pay(w.stranger).status, 403u);
}

TEST(EnterpriseAccess, UnknownDeletedAndMalformedEnterprises) {
  TestServer server;
  auto w = make_world(server);
  server.db().with([&](db::Connection& db) {
    // Setting deleted_at soft-deletes Other; the routes then treat it as absent even for its
    // owner, the stranger.
    db.exec("UPDATE enterprises SET deleted_at = '2024-01-01 00:00:00' WHERE id = ?", {w.other.id});
  });
  struct Case {
    std::string target;
    unsigned status;
  };
  // The uuid whose third group starts with 0 is well-formed apart from its version digit and is
  // refused with 422, as are "abc" and "-1".
  for (const auto& c : std::vector<Case>{
           {"/api/enterprise/" + w.other.uuid + "/uuid", 404},                  // deleted
           {"/api/enterprise/6f1c2a9e-3b4d-4c5e-8f60-718293a4b5c6/uuid", 404},  // unknown
           {"/api/enterprise/not-a-uuid/uuid", 422},
           {"/api/enterprise/6f1c2a9e-3b4d-0c5e-8f60-718293a4b5c6/uuid", 422},         // version 0
           {"/api/auth/permission?enterprise_id=" + std::to_string(w.other.id), 404},  // deleted, by id
           {"/api/auth/permission?enterprise_id=99999", 404},
           {"/api/auth/permission?enterprise_id=abc", 422},
           {"/api/presence/enterprise/99999", 404},
           {"/api/presence/enterprise/-1", 422},
       }) {
    auto reply = server.get(c.target, w.stranger.auth());
    EXPECT_EQ(reply.status, c.status) << c.target << ": " << reply.body;
    EXPECT_TRUE(reply.json()["message"].is_string()) << c.target;
  }
}

TEST(EnterpriseAccess, LastEnterpriseAfterRemovalSuggestsAnotherEnterprise) {
  TestServer server;
  auto w = make_world(server);
  // The member joins Other and then has the Acme membership removed directly in the database, so
  // Other is the only enterprise left to suggest.
  add_member(server, w.other, w.member, "member");
  server.db().with([&](db::Connection& db) {
    db.exec("DELETE FROM memberships WHERE enterprise_id = ? AND user_id = ?", {w.acme.id, w.member.id});
  });
  auto reply =
      send(server, Verb::post, "/api/users/last-enterprise", Json{{"enterprise_uuid", w.acme.uuid}}, w.member.auth());
  EXPECT_EQ(reply.status, 403u);
  EXPECT_EQ(reply.json()["data"]["suggested_enterprise"]["uuid"], w.other.uuid);
}

// User ids in paths, queries and bodies name the caller or are refused.
TEST(EnterpriseAccess, OtherUsersIdsAreRefused) {
  TestServer server;
  auto w = make_world(server);
  // The owner's id is used as an id that belongs to someone other than the member making the
  // calls.
  const auto other = std::to_string(w.owner.id);
  EXPECT_EQ(server.get("/api/enterprise/user?user_id=" + other, w.member.auth()).status, 403u);
  EXPECT_EQ(server.get("/api/user/access/enterprise/" + other, w.member.auth()).status, 403u);
  // The member's own id is accepted on the same route.
  EXPECT_EQ(server.get("/api/user/access/enterprise/" + std::to_string(w.member.id), w.member.auth()).status, 200u);
  auto created =
      send(server, Verb::post, "/api/enterprise", Json{{"name", "Mine"}, {"user_id", w.owner.id}}, w.member.auth());
  EXPECT_EQ(created.status, 403u);
}

// X-Enterprise-Id and X-Environment-Id are hints: naming an enterprise the caller is not in
// grants nothing, and naming another one does not stop the caller reaching their own.
TEST(EnterpriseScope, HeadersAreHintsOnly) {
  TestServer server;
  auto w = make_world(server);
  auto hinted = w.stranger.auth();
  hinted["X-Enterprise-Id"] = w.acme.uuid;
  hinted["X-Environment-Id"] = "6f1c2a9e-3b4d-4c5e-8f60-718293a4b5c6";
  const auto e = std::to_string(w.acme.id);
  EXPECT_EQ(server.get("/api/enterprise/" + w.acme.uuid + "/uuid", hinted).status, 403u);
  EXPECT_EQ(server.get("/api/auth/permission?enterprise_id=" + e, hinted).status, 403u);
  EXPECT_EQ(server.get("/api/presence/enterprise/" + e, hinted).status, 403u);
  EXPECT_EQ(send(server, Verb::post, "/api/broadcasting/auth",
                 Json{{"socket_id", "1.2"}, {"channel_name", "private-enterprise." + e}}, hinted)
                .status,
            403u);
  // Without an enterprise in the request, the hint does not pick one either.
  auto reference = server.get("/api/users/last-enterprise", hinted);
  ASSERT_EQ(reference.status, 200u);
  EXPECT_EQ(reference.json()["enterprise"]["uuid"], w.other.uuid);
  auto list = server.get("/api/enterprise/user", hinted).json()["enterprises"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["uuid"], w.other.uuid);
  // Creating an enterprise under the hint joins nobody to Acme.
  EXPECT_EQ(send(server, Verb::post, "/api/enterprise", Json{{"name", "Side"}}, hinted).status, 201u);
  server.db().with([&](db::Connection& db) {
    EXPECT_FALSE(
        db.query_one("SELECT 1 FROM memberships WHERE enterprise_id = ? AND user_id = ?", {w.acme.id, w.stranger.id}));
  });

  // The member hints at Other yet still reaches Acme, and hinting does not open Other.
  auto member = w.member.auth();
  member["X-Enterprise-Id"] = w.other.uuid;
  EXPECT_EQ(server.get("/api/enterprise/" + w.acme.uuid + "/uuid", member).status, 200u);
  EXPECT_EQ(server.get("/api/enterprise/" + w.other.uuid + "/uuid", member).status, 403u);
}

TEST(EnterpriseCreation, TheCreatorBecomesOwnerWithALetterColour) {
  TestServer server;
  auto ana = make_user(server, "ana");
  // The user_id equals the caller and is accepted. From the name "Zeta" the icon letter must be
  // "Z" with a non-empty colour.
  auto reply = send(server, Verb::post, "/api/enterprise",
                    Json{{"name", "Zeta"},
                         {"user_id", ana.id},
                         {"description", "d"},
                         {"photo", ""},
                         {"links", ""},
                         {"is_new_enterprise", true}},
                    ana.auth());
  ASSERT_EQ(reply.status, 201u) << reply.body;
  const auto created = reply.json();
  EXPECT_EQ(created["role"], "owner");
  EXPECT_EQ(created["color_icon_enterprise"]["letter"], "Z");
  EXPECT_FALSE(created["color_icon_enterprise"]["color"].get<std::string>().empty());
  EXPECT_EQ(
      server.get("/api/auth/permission?enterprise_id=" + std::to_string(created["id"].get<std::int64_t>()), ana.auth())
          .json()["role"]["role_name"],
      "owner");
}

}  // namespace
}  // namespace kvor::testing
