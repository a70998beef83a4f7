// The card title index follows every insert, rename and removal, and answers the same
// substring search as the titles themselves (case, accents and quotes included).
#include <gtest/gtest.h>

#include "testing/workspace.hpp"

namespace kvor::testing {
namespace {

// Runs the enterprise-wide card search as the board's owner and returns the titles of the first
// page, in the route's order (title without case, then id). The text goes into the query string as
// given, so callers percent-encode anything special themselves. A status other than 200 is
// recorded as a failure, but the body is still read.
std::vector<std::string> found(TestServer& server, const TestBoard& b, const std::string& text) {
  auto reply = server.get("/api/card/all-card/" + std::to_string(b.acme.id) + "?search=" + text, b.owner.auth());
  EXPECT_EQ(reply.status, 200u) << reply.body;
  std::vector<std::string> titles;
  for (const auto& card : reply.json()["card"]["data"]) titles.push_back(card["title"].get<std::string>());
  return titles;
}

TEST(CardSearchIndex, FollowsTitlesThroughInsertRenameAndRemoval) {
  TestServer server;
  auto b = make_board(server);
  const auto column = make_pipeline(server, b.env, "To do");
  const auto launch = make_card(server, b.env, column, b.owner, "Lançamento do produto");
  make_card(server, b.env, column, b.owner, "Say \"hi\" to Ana");
  const auto gone = make_card(server, b.env, column, b.owner, "Relatório anual");
  using Titles = std::vector<std::string>;

  EXPECT_EQ(found(server, b, "LANCAMENTO"), Titles{"Lançamento do produto"});
  // %22 is a percent-encoded double quote, so the needle carries quotes that the phrase lookup
  // must double rather than read as syntax.
  EXPECT_EQ(found(server, b, "%22hi%22"), Titles{"Say \"hi\" to Ana"});
  EXPECT_EQ(found(server, b, "ro"), (Titles{"Lançamento do produto", "Relatório anual"}));  // shorter than the index

  // Titles are changed and rows removed straight in the database, not through the routes, so the
  // searches below pass only if card_search follows writes made directly to cards.
  server.db().with([&](db::Connection& db) {
    db.exec("UPDATE cards SET title = 'Campanha de verão' WHERE id = ?", {launch.id});
    db.exec("DELETE FROM cards WHERE id = ?", {gone.id});
  });
  EXPECT_EQ(found(server, b, "lancamento"), Titles{});
  EXPECT_EQ(found(server, b, "VERAO"), Titles{"Campanha de verão"});
  EXPECT_EQ(found(server, b, "relat"), Titles{});
  // After the delete, the index must hold exactly as many rows as cards does, with none left
  // behind for the removed card.
  server.db().with([&](db::Connection& db) {
    EXPECT_EQ(db.query_one("SELECT COUNT(*) AS n FROM card_search")->integer("n"),
              db.query_one("SELECT COUNT(*) AS n FROM cards")->integer("n"));
  });
}

}  // namespace
}  // namespace kvor::testing
