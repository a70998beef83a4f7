/*
 * Tests the endpoint that lists the environments of the enterprise named in X-Enterprise-Id where
 * the caller holds at least a given level. The names helper returns the listed environment names.
 * When the caller passes a status pointer, a non-200 reply just stores its status; without one it
 * is recorded as a test failure. Either way the list comes back empty.
 */
#include <gtest/gtest.h>

#include "testing/workspace.hpp"

namespace kvor::testing {
namespace {

using http::Json;

/// The names of the environments a user gets for a level, in the given enterprise.
std::vector<std::string> names(TestServer& server, const TestUser& who, const TestEnterprise& enterprise,
                               const std::string& level, unsigned* status = nullptr) {
  auto headers = who.auth();
  headers["X-Enterprise-Id"] = std::to_string(enterprise.id);
  auto reply = server.get("/api/environments/by-permission?min_permission=" + level, headers);
  if (status) *status = reply.status;
  std::vector<std::string> out;
  if (reply.status != 200u) {
    if (!status) ADD_FAILURE() << reply.status << " " << reply.body;
    return out;
  }
  const auto body = reply.json();
  for (const auto& env : body["environments"]) out.push_back(env["name"].get<std::string>());
  return out;
}

// Only the environments where the caller holds the level, each with its columns; a private
// board stays out for those not on it, and another enterprise is refused.
TEST(EnvironmentsByPermission, ListsWhereTheCallerHoldsTheLevel) {
  TestServer server;
  auto b = make_board(server);  // "Board", public
  auto editor = make_user(server, "editor");
  auto reader = make_user(server, "reader");
  auto outsider = make_user(server, "outsider");
  add_member(server, b.acme, editor, "member");
  add_member(server, b.acme, reader, "member");
  grant(server, b.env, editor, "edit");
  grant(server, b.env, reader, "view");
  // A private environment the owner creates; only the owner should see it.
  make_environment(server, b.acme, b.owner, "Diretoria", "private");
  make_pipeline(server, b.env, "To do");

  struct Case {
    TestUser* who;
    const char* level;
    std::vector<std::string> expected;
  };
  // The owner sees both boards, including the private one. The editor's grant reaches edit but not
  // complete_access, and the reader's reaches view but not edit, so an empty list means "no
  // environment at that level", not an error.
  const std::vector<Case> cases{
      {&b.owner, "edit", {"Board", "Diretoria"}},
      {&editor, "edit", {"Board"}},
      {&reader, "edit", {}},
      {&reader, "view", {"Board"}},
      {&editor, "complete_access", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(names(server, *c.who, b.acme, c.level), c.expected) << c.who->email << " " << c.level;

  auto headers = editor.auth();
  headers["X-Enterprise-Id"] = std::to_string(b.acme.id);
  auto reply = server.get("/api/environments/by-permission?min_permission=edit", headers).json();
  // Each listed environment carries its columns: here only "To do".
  ASSERT_EQ(reply["environments"][0]["pipelines"].size(), 1u) << reply.dump();
  EXPECT_EQ(reply["environments"][0]["pipelines"][0]["name"], "To do");

  unsigned status = 0;
  // A user who is not a member of the enterprise gets 403.
  names(server, outsider, b.acme, "view", &status);
  EXPECT_EQ(status, 403u);
  // An unknown level name gets 422, and a request without a token gets 401.
  names(server, editor, b.acme, "everything", &status);
  EXPECT_EQ(status, 422u);
  EXPECT_EQ(server.get("/api/environments/by-permission").status, 401u);
}

}  // namespace
}  // namespace kvor::testing
