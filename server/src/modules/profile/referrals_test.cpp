// Referral links over HTTP: one stable code per user, a sign-up carrying it records the
// referrer, and each user lists only the people they referred.
#include <gtest/gtest.h>

#include "testing/factories.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

std::string code_of(TestServer& server, const TestUser& user) {
  auto reply = server.get("/api/invite-link", user.auth());
  EXPECT_EQ(reply.status, 200u) << reply.body;
  return reply.json()["message"]["link"].get<std::string>();
}

Reply sign_up(TestServer& server, const std::string& name, const std::string& token) {
  return server.post("/api/user", Json{{"name", name},
                                       {"email", name + "@example.test"},
                                       {"password", "senha-forte-1"},
                                       {"token", token}});
}

Json referred(TestServer& server, const TestUser& user) {
  auto reply = server.get("/api/enjoy-invite", user.auth());
  EXPECT_EQ(reply.status, 200u) << reply.body;
  return reply.json()["message"];
}

TEST(Referrals, RequireAuthentication) {
  TestServer server;
  EXPECT_EQ(server.get("/api/invite-link").status, 401u);
  EXPECT_EQ(server.get("/api/enjoy-invite").status, 401u);
}

TEST(Referrals, ASignUpThroughTheLinkIsListedForItsOwnerOnly) {
  TestServer server;
  auto ana = make_user(server, "ana");
  auto bia = make_user(server, "bia");
  const auto code = code_of(server, ana);
  EXPECT_EQ(code.size(), 12u);
  EXPECT_EQ(code_of(server, ana), code);  // the same link every time
  EXPECT_NE(code_of(server, bia), code);
  EXPECT_TRUE(referred(server, ana).empty());

  auto joined = sign_up(server, "carla", code);
  ASSERT_EQ(joined.status, 201u) << joined.body;
  const auto carla = joined.json()["user"]["id"].get<std::int64_t>();
  // A referral is no invitation: the new user joins no enterprise and proves the address as usual.
  EXPECT_EQ(joined.json().value("invite_accepted", false), false);
  EXPECT_EQ(last_mail(server, "carla@example.test", "verify_email").first.size(), 6u);

  const auto list = referred(server, ana);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["user"]["id"], carla);
  EXPECT_EQ(list[0]["user"]["name"], "carla");
  EXPECT_EQ(list[0]["user"].size(), 2u);  // only the id and the name
  EXPECT_TRUE(referred(server, bia).empty());
}

TEST(Referrals, AnUnknownCodeIsRefusedAndNoAccountIsMade) {
  TestServer server;
  auto ana = make_user(server, "ana");
  code_of(server, ana);
  for (const std::string& token : std::vector<std::string>{"nao-existe", "' OR 1=1 --", std::string(64, 'a')}) {
    auto reply = sign_up(server, "dora", token);
    EXPECT_EQ(reply.status, 422u) << token;
    EXPECT_TRUE(reply.json()["errors"].contains("token")) << reply.body;
  }
  EXPECT_FALSE(server.db().with([&](db::Connection& db) {
    return db.query_one("SELECT 1 FROM users WHERE email = 'dora@example.test'").has_value();
  }));
  EXPECT_TRUE(referred(server, ana).empty());
}

}  // namespace
}  // namespace kvor::testing
