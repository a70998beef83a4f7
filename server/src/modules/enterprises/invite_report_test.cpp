#include <gtest/gtest.h>

#include "testing/factories.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

// An accepted invitation is reported by the next last-enterprise reference only, so the
// welcome and its redirect happen once; both reference routes share the one report.
TEST(InvitationReport, AnAcceptedInvitationIsReportedOnce) {
  TestServer server;
  auto owner = make_user(server, "owner");
  auto ana = make_user(server, "ana");
  auto acme = make_enterprise(server, owner);
  const auto invite = make_invitation(server, acme, ana.email);
  auto headers = ana.auth();
  headers.insert({{"X-Enterprise-Id", ""}, {"X-Environment-Id", ""}});
  ASSERT_EQ(send(server, Verb::post, "/api/users/accept-invite/" + invite, Json::object(), headers).status, 200u);

  auto first = server.get("/api/users/last-enterprise", ana.auth());
  ASSERT_EQ(first.status, 200u) << first.body;
  EXPECT_EQ(first.json()["invite_accepted"], true);
  EXPECT_EQ(first.json()["invited_enterprise"]["uuid"], acme.uuid);
  for (const auto* path : {"/api/users/last-enterprise", "/api/users/verify-currents"}) {
    auto again = server.get(path, ana.auth());
    ASSERT_EQ(again.status, 200u) << again.body;
    EXPECT_EQ(again.json()["invite_accepted"], false) << path;
    EXPECT_TRUE(again.json()["invited_enterprise"].is_null()) << path;
  }
}

}  // namespace
}  // namespace kvor::testing
