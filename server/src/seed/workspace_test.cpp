/*
 * Runs the demo seed inside a real test server and checks it through the HTTP API. Each test logs
 * seeded users in by issuing sessions straight in the database, then calls environment, board and
 * card endpoints as each of them. The first test checks names, access levels, that a private card
 * is hidden, that a card move depends on permission, and that positions within a column stay
 * distinct after the move. The second test stores where fields show, checks which requests are
 * refused and reads the stored choices back.
 */
#include "seed/workspace.hpp"

#include <gtest/gtest.h>

#include "auth/sessions.hpp"
#include "testing/factories.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

// The demo boards are what the client's end-to-end tests rely on: found by name and uuid,
// Marco only views "Quadro Demo" and never sees its private card, every placement has its own position.
TEST(DemoSeed, BoardsAccessLevelsAndPrivateCard) {
  // The seed must be chosen before the server is built. TestServer overrides ports, threads,
  // hashing cost and data folder, but it keeps the seed.
  app::Options options;
  options.seed = "demo";
  TestServer server(options);
  std::map<std::string, std::string> token;
  server.db().with([&](db::Connection& db) {
    for (const auto* name : {"owner", "mila", "marco"}) {
      const auto id =
          db.query_one("SELECT id FROM users WHERE email = ?", {std::string{name} + "@demo.kvor.local"})->integer("id");
      token[name] = auth::issue_session(db, id, "user");
    }
  });
  auto as = [&](const std::string& who) {
    return std::map<std::string, std::string>{{"Authorization", "Bearer " + token[who]}};
  };
  // The view-only account fetches the demo board by its fixed uuid and must see the role "view".
  auto env = server.get(std::string{"/api/environment/"} + seed::kDemoBoardUuid + "/uuid", as("marco"));
  ASSERT_EQ(env.status, 200u) << env.body;
  EXPECT_EQ(env.json()["environment"]["name"], "Quadro Demo");
  EXPECT_EQ(env.json()["environment"]["user_permission"]["role_environment"], "view");
  const auto enterprise = env.json()["environment"]["enterprise_id"].get<std::int64_t>();
  auto list = server.get("/api/environment/user?enterprise_id=" + std::to_string(enterprise), as("marco")).json();
  // Two environments are listed for this account, because the private boardroom environment is
  // left out of its list.
  ASSERT_EQ(list["environments"].size(), 2u);  // not the private "Diretoria"

  auto board = [&](const std::string& who) {
    return server.get(std::string{"/api/environment/"} + seed::kDemoBoardUuid + "/board", as(who)).json();
  };
  const auto owner_board = board("owner");
  ASSERT_EQ(owner_board["pipelines"].size(), 4u);
  EXPECT_EQ(owner_board["pipelines"][0]["name"], "A fazer");
  for (const auto* who : {"owner", "mila", "marco"}) {
    // The whole cards object is dumped so a substring search can find the private title. It must
    // be present for every account except the view-only one.
    const auto text = board(who)["pipelines"][0]["cards"].dump();
    EXPECT_EQ(text.find("Proposta confidencial") != std::string::npos, std::string{who} != "marco") << who;
  }
  const auto first = owner_board["pipelines"][0]["cards"]["data"][0];
  const auto done = owner_board["pipelines"][3]["id"];
  // Moves the first card of the first column to position 0 of the fourth column.
  const Json move{{"pipeline_id", done}, {"to_position", 0}, {"card_pivots_id", first["card_pivot_id"]}};
  // The same body is sent twice: the refused request (403) must leave the card where it was so
  // that the permitted one (200) moves it.
  EXPECT_EQ(send(server, Verb::put, "/api/card/order", move, as("marco")).status, 403u);
  EXPECT_EQ(send(server, Verb::put, "/api/card/order", move, as("mila")).status, 200u);
  server.db().with([&](db::Connection& db) {
    // Counts columns in which two placements share a sort_card. The WHERE clause drops NULL
    // positions, so only placed cards are compared.
    auto bad = db.query_one(
        "SELECT COUNT(*) AS n FROM (SELECT pipeline_id FROM card_pivots WHERE sort_card IS NOT NULL GROUP BY "
        "pipeline_id "
        "HAVING COUNT(DISTINCT sort_card) <> COUNT(*))");
    EXPECT_EQ(bad->integer("n"), 0);
  });
}

// Field visibility: managers set where a field shows; the environment reads it back; bad
// fields and options are refused; a plain editor may not change it.
TEST(DemoSeed, FieldVisibilityIsStoredPerEnvironment) {
  app::Options options;
  options.seed = "demo";
  TestServer server(options);
  std::string owner, mila;
  server.db().with([&](db::Connection& db) {
    owner = auth::issue_session(
        db, db.query_one("SELECT id FROM users WHERE email = 'owner@demo.kvor.local'")->integer("id"), "user");
    mila = auth::issue_session(
        db, db.query_one("SELECT id FROM users WHERE email = 'mila@demo.kvor.local'")->integer("id"), "user");
  });
  const auto target = std::string{"/api/environment/"} + seed::kDemoBoardUuid + "/field-visibility";
  const std::map<std::string, std::string> as_owner{{"Authorization", "Bearer " + owner}};
  struct Case {
    Json body;
    unsigned status;
  };
  // The cases are: a valid native field with DETAIL (200), a custom field with NONE (200), an
  // unknown view option (422), a column that is not a field (422), and a custom field that does
  // not exist (404).
  for (const auto& c : std::vector<Case>{{Json{{"field", "priority"}, {"view_option", "DETAIL"}}, 200},
                                         {Json{{"field", "input_1"}, {"view_option", "NONE"}}, 200},
                                         {Json{{"field", "priority"}, {"view_option", "everywhere"}}, 422},
                                         {Json{{"field", "password_hash"}, {"view_option", "BOTH"}}, 422},
                                         {Json{{"field", "input_999"}, {"view_option", "BOTH"}}, 404}})
    EXPECT_EQ(send(server, Verb::put, target, c.body, as_owner).status, c.status) << c.body;
  // The non-manager member is refused (403), so the stored value must stay as the accepted cases
  // left it.
  EXPECT_EQ(send(server, Verb::put, target, Json{{"field", "priority"}, {"view_option", "BOTH"}},
                 {{"Authorization", "Bearer " + mila}})
                .status,
            403u);
  const auto env =
      server.get(std::string{"/api/environment/"} + seed::kDemoBoardUuid + "/uuid", as_owner).json()["environment"];
  for (const auto& field : env["fields"]["native_fields"])
    if (field["key"] == "priority") {
      // DETAIL is the last accepted value, because the 422 and 403 requests must not overwrite it.
      EXPECT_EQ(field["view_option"], "DETAIL");
    }
  // Checks that the first custom field returned is input_1 and that it keeps the NONE set above.
  EXPECT_EQ(env["fields"]["custom_fields"][0]["key"], "input_1");
  EXPECT_EQ(env["fields"]["custom_fields"][0]["view_option"], "NONE");
}

}  // namespace
}  // namespace kvor::testing
