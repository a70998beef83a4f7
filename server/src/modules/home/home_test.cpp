#include <gtest/gtest.h>

#include "testing/workspace.hpp"

namespace kvor::testing {
namespace {

using http::Json;

void set_card(TestServer& server, const TestCard& card, const std::string& column, const std::string& value) {
  server.db().with([&](db::Connection& db) {
    db.exec("UPDATE cards SET " + column + " = ? WHERE id = ?", {value, card.id});
  });
}

std::string days_from_now(TestServer& server, int days) {
  return server.db().with([&](db::Connection& db) {
    return db.query_one("SELECT strftime('%Y-%m-%d 10:00:00', 'now', ?) AS at", {std::to_string(days) + " day"})
        ->text("at");
  });
}

std::vector<std::string> titles(const Json& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item["title"]);
  return out;
}

TEST(HomeSummary, CountsAndListsTheCallersOwnOpenItemsOnBoardsTheyCanSee) {
  TestServer server;
  auto board = make_board(server);
  auto mila = make_user(server, "mila");
  add_member(server, board.acme, mila, "member");
  const auto todo = make_pipeline(server, board.env, "A fazer");
  const auto doing = make_pipeline(server, board.env, "Em andamento");
  const auto done = make_pipeline(server, board.env, "Concluído");
  auto secret_board = make_environment(server, board.acme, board.owner, "Diretoria", "private");
  const auto secret_column = make_pipeline(server, secret_board, "A fazer");

  auto overdue = make_card(server, board.env, todo, board.owner, "Atrasada");
  auto soon = make_card(server, board.env, doing, board.owner, "Amanhã");
  auto urgent = make_card(server, board.env, todo, board.owner, "Urgente sem data");
  auto later = make_card(server, board.env, doing, board.owner, "Daqui a um mês");
  auto finished = make_card(server, board.env, done, board.owner, "Pronta");
  auto hidden = make_card(server, secret_board, secret_column, board.owner, "Secreta");
  auto not_mine = make_card(server, board.env, todo, board.owner, "De outra pessoa");
  for (const auto* card : {&overdue, &soon, &urgent, &later, &finished, &hidden}) assign(server, *card, mila);
  set_card(server, overdue, "due_date", days_from_now(server, -1));
  set_card(server, soon, "due_date", days_from_now(server, 1));
  set_card(server, later, "due_date", days_from_now(server, 30));
  set_card(server, finished, "due_date", days_from_now(server, 0));
  set_card(server, not_mine, "due_date", days_from_now(server, 0));
  set_card(server, urgent, "priority", "Urgente");
  set_card(server, soon, "priority", "Alta");
  set_card(server, later, "priority", "Baixa");

  auto reply = server.get("/api/dashboard/info?enterprise_uuid=" + board.acme.uuid, mila.auth());
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const auto data = reply.json()["data"];
  // open: overdue and urgent in the first column, soon and later further on; the finished
  // one and the one on a board Mila cannot see do not count
  EXPECT_EQ(data["pending_cards"], 2);
  EXPECT_EQ(data["progress_cards"], 2);
  EXPECT_EQ(titles(data["agenda"]), (std::vector<std::string>{"Atrasada", "Amanhã"}));
  EXPECT_EQ(titles(data["priorities"]), (std::vector<std::string>{"Urgente sem data", "Amanhã"}));
  const auto& first = data["agenda"][0];
  EXPECT_EQ(first["environment"]["uuid"], board.env.uuid);
  EXPECT_EQ(first["pipeline"]["name"], "A fazer");
  EXPECT_EQ(data["unread_messages"], 0);
  EXPECT_TRUE(data["meets"].is_array());
}

TEST(HomeSummary, IsOnlyForMembersAndAlwaysTheCallersOwn) {
  TestServer server;
  auto board = make_board(server);
  auto stranger = make_user(server, "bo");
  const auto column = make_pipeline(server, board.env, "A fazer");
  assign(server, make_card(server, board.env, column, board.owner, "Da dona"), board.owner);
  const auto path = "/api/dashboard/info?enterprise_uuid=" + board.acme.uuid;
  EXPECT_EQ(server.get(path).status, 401u);
  EXPECT_EQ(server.get(path, stranger.auth()).status, 403u);
  EXPECT_EQ(server.get("/api/dashboard/info", board.owner.auth()).status, 422u);
  // naming another user changes nothing: the summary is the caller's
  auto mine = server.get(path + "&user_id=" + std::to_string(stranger.id), board.owner.auth());
  ASSERT_EQ(mine.status, 200u);
  EXPECT_EQ(mine.json()["data"]["pending_cards"], 1);
}

}  // namespace
}  // namespace kvor::testing
