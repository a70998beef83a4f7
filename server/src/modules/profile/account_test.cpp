// Deleting one's own account over HTTP: the check of the enterprises in the way, the
// ownership transfer, the password, and what the deletion ends.
#include <gtest/gtest.h>

#include "auth/sessions.hpp"
#include "testing/factories.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

Json check_of(TestServer& server, const TestUser& user) {
  return server.get("/api/account/can-delete", user.auth()).json()["data"];
}

Reply delete_account(TestServer& server, const TestUser& user, const Json& password) {
  Json body = Json::object();
  if (!password.is_null()) body["password"] = password;
  return send(server, Verb::post, "/api/account/delete", body, user.auth());
}

TEST(AccountDeletion, RequiresAuthentication) {
  TestServer server;
  EXPECT_EQ(server.get("/api/account/can-delete").status, 401u);
  EXPECT_EQ(send(server, Verb::post, "/api/account/resolve-issues", Json::object()).status, 401u);
  EXPECT_EQ(send(server, Verb::post, "/api/account/delete", Json::object()).status, 401u);
}

TEST(AccountDeletion, AnOwnerWithMembersMustTransferTheEnterpriseFirst) {
  TestServer server;
  auto ana = make_user(server, "ana");
  auto bia = make_user(server, "bia");
  auto eva = make_user(server, "eva");
  auto acme = make_enterprise(server, ana, "Acme");
  auto solo = make_enterprise(server, ana, "Solo");
  auto shared = make_enterprise(server, ana, "Shared");
  add_member(server, acme, bia, "member");
  add_member(server, shared, eva, "owner");

  auto check = check_of(server, ana);
  EXPECT_FALSE(check["allowed"].get<bool>());
  std::map<std::string, Json> by_name;
  for (const auto& p : check["pendencies"]) by_name[p["name"].get<std::string>()] = p;
  ASSERT_EQ(by_name.size(), 3u) << check.dump();
  EXPECT_TRUE(by_name["Acme"]["blocking"].get<bool>());
  ASSERT_EQ(by_name["Acme"]["eligible_users"].size(), 1u);
  EXPECT_EQ(by_name["Acme"]["eligible_users"][0]["id"], bia.id);
  EXPECT_FALSE(by_name["Solo"]["blocking"].get<bool>());
  EXPECT_FALSE(by_name["Shared"]["blocking"].get<bool>());  // another owner stays

  // Refused while the transfer is pending, even with the right password.
  auto refused = delete_account(server, ana, ana.password);
  EXPECT_EQ(refused.status, 409u) << refused.body;
  EXPECT_EQ(server.get("/api/auth/me", ana.auth()).status, 200u);

  // Only the owner transfers, only to a member of that enterprise, never to someone outside.
  const auto resolve = [&](const TestUser& as, std::int64_t enterprise, std::int64_t heir) {
    return send(server, Verb::post, "/api/account/resolve-issues",
                Json{{"resolutions", {{{"enterprise_id", enterprise}, {"new_owner_id", heir}}}}}, as.auth());
  };
  EXPECT_EQ(resolve(bia, acme.id, bia.id).status, 403u);
  EXPECT_EQ(resolve(ana, acme.id, eva.id).status, 422u);
  EXPECT_EQ(resolve(ana, acme.id, ana.id).status, 422u);
  EXPECT_EQ(resolve(eva, acme.id, eva.id).status, 404u);
  EXPECT_EQ(send(server, Verb::post, "/api/account/resolve-issues", Json{{"resolutions", Json::array()}}, ana.auth())
                .status,
            422u);
  auto moved = resolve(ana, acme.id, bia.id);
  ASSERT_EQ(moved.status, 200u) << moved.body;
  EXPECT_NE(moved.json()["message"].get<std::string>().find("bia"), std::string::npos);
  EXPECT_TRUE(check_of(server, ana)["allowed"].get<bool>());
  EXPECT_EQ(check_of(server, bia)["pendencies"].size(), 1u);  // bia owns Acme now
}

TEST(AccountDeletion, NeedsThePasswordThenEndsEverySessionAndKeepsTheAccountRecoverable) {
  TestServer server;
  auto ana = make_user(server, "ana");
  auto bia = make_user(server, "bia");
  auto solo = make_enterprise(server, ana, "Solo");
  auto shared = make_enterprise(server, bia, "Shared");
  add_member(server, shared, ana, "member");
  // A second window of the same account.
  std::string other_token = server.db().with([&](db::Connection& db) { return auth::issue_session(db, ana.id, "user"); });
  const std::map<std::string, std::string> other{{"Authorization", "Bearer " + other_token}};

  for (const auto& password : {Json(nullptr), Json("wrong-pass-1")}) {
    auto reply = delete_account(server, ana, password);
    EXPECT_EQ(reply.status, 422u) << reply.body;
    EXPECT_TRUE(reply.json()["errors"].contains("password")) << reply.body;
  }
  EXPECT_EQ(server.get("/api/auth/me", ana.auth()).status, 200u);

  auto deleted = delete_account(server, ana, ana.password);
  ASSERT_EQ(deleted.status, 200u) << deleted.body;
  EXPECT_EQ(server.get("/api/auth/me", ana.auth()).status, 401u);
  EXPECT_EQ(server.get("/api/auth/me", other).status, 401u);
  // The enterprise ana was alone in went with her; bia's stays.
  server.db().with([&](db::Connection& db) {
    EXPECT_FALSE(db.query_one("SELECT deleted_at FROM enterprises WHERE id = ?", {solo.id})->is_null("deleted_at"));
    EXPECT_TRUE(db.query_one("SELECT deleted_at FROM enterprises WHERE id = ?", {shared.id})->is_null("deleted_at"));
  });
  // Signing in again offers the recovery instead of a session.
  auto sign_in = send(server, Verb::post, "/api/auth", Json{{"email", ana.email}, {"password", ana.password}});
  EXPECT_EQ(sign_in.status, 403u) << sign_in.body;
  EXPECT_TRUE(sign_in.json()["can_recover"].get<bool>());
}

}  // namespace
}  // namespace kvor::testing
