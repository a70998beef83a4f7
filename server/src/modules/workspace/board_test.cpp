/*
 * Integration tests for the board, each building its own TestServer and board through the shared
 * testing helpers and acting only through HTTP requests and a WebSocket client. They cover moves
 * checked against read-back column order and stored position keys, moves that name neighbour
 * cards, concurrent moves from several threads, and the events other windows receive. Further
 * tests cover column deletion and reordering, hostile text in input, and paged, filtered board
 * reads. State is verified by reading it back over HTTP or by direct database queries.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "testing/workspace.hpp"
#include "testing/ws_client.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;
using Titles = std::vector<std::string>;

// Path and protocol query every WsClient in these tests connects with.
constexpr const char* kPush = "/app/kvor-local?protocol=7";

// Moves a placement with PUT /api/card/order, naming the target column and index; the card is
// identified by its pivot id, not its card id.
Reply move(TestServer& server, const TestUser& user, const TestCard& card, std::int64_t pipeline, std::int64_t position,
           const std::string& socket = {}) {
  std::map<std::string, std::string> headers = user.auth();
  // An empty socket sends no X-Socket-ID; when one is given, the server leaves that connection out
  // of the broadcast, as the events test checks.
  if (!socket.empty()) headers["X-Socket-ID"] = socket;
  return send(server, Verb::put, "/api/card/order",
              Json{{"pipeline_id", pipeline}, {"to_position", position}, {"card_pivots_id", card.pivot_id}}, headers);
}

// A table of moves, each checked against the whole board: order as read back, and a distinct
// stored key for every placement of every column.
TEST(BoardMoves, PositionsStayConsistentThroughATableOfMoves) {
  TestServer server;
  auto b = make_board(server);
  // The variable e is the column named "B"; it starts empty and its expected titles sit in
  // Step::b.
  const auto a = make_pipeline(server, b.env, "A"), e = make_pipeline(server, b.env, "B"),
             c = make_pipeline(server, b.env, "C");
  std::map<std::string, TestCard> cards;
  // Cards are kept by title so steps can name them; a0..a4 start in A in creation order, c0 and c1
  // in C.
  for (const auto* t : {"a0", "a1", "a2", "a3", "a4"}) cards[t] = make_card(server, b.env, a, b.owner, t);
  for (const auto* t : {"c0", "c1"}) cards[t] = make_card(server, b.env, c, b.owner, t);
  // what labels failures; pipeline and position are the request; expected_position is what the
  // server must report back; a, b and c are the expected titles of each column after the step.
  struct Step {
    const char* what;
    std::string card;
    std::int64_t pipeline, position, expected_position;
    Titles a, b, c;
  };
  // Steps run in order, each from the board the previous one left. For example, "past the end is
  // the end" asks for index 99 in A, which then holds four cards, and the server answers 4, the
  // end. "onto its own place" moves a1 to the index it already has and nothing changes.
  const std::vector<Step> steps{
      {"down in its column", "a0", a, 2, 2, {"a1", "a2", "a0", "a3", "a4"}, {}, {"c0", "c1"}},
      {"up in its column", "a4", a, 0, 0, {"a4", "a1", "a2", "a0", "a3"}, {}, {"c0", "c1"}},
      {"onto its own place", "a1", a, 1, 1, {"a4", "a1", "a2", "a0", "a3"}, {}, {"c0", "c1"}},
      {"into an empty column", "a1", e, 0, 0, {"a4", "a2", "a0", "a3"}, {"a1"}, {"c0", "c1"}},
      {"past the end is the end", "c0", a, 99, 4, {"a4", "a2", "a0", "a3", "c0"}, {"a1"}, {"c1"}},
      {"across into the middle", "a2", c, 1, 1, {"a4", "a0", "a3", "c0"}, {"a1"}, {"c1", "a2"}},
      {"emptying a column", "a1", c, 0, 0, {"a4", "a0", "a3", "c0"}, {}, {"a1", "c1", "a2"}},
  };
  for (const auto& step : steps) {
    auto reply = move(server, b.owner, cards[step.card], step.pipeline, step.position);
    ASSERT_EQ(reply.status, 200u) << step.what << ": " << reply.body;
    EXPECT_EQ(reply.json()["position"], step.expected_position) << step.what;
    EXPECT_EQ(reply.json()["card"]["pipeline_id"], step.pipeline) << step.what;
    EXPECT_EQ(column_titles(server, b.owner, a), step.a) << step.what;
    EXPECT_EQ(column_titles(server, b.owner, e), step.b) << step.what;
    EXPECT_EQ(column_titles(server, b.owner, c), step.c) << step.what;
    // The stored position keys of all three columns are checked after each step, not only of the
    // columns a move touched, against each column's expected card count.
    for (auto [column, titles] : {std::pair{a, step.a}, std::pair{e, step.b}, std::pair{c, step.c}})
      EXPECT_TRUE(keyed(stored_positions(server, column), titles.size())) << step.what;
  }
  // A negative position, a column of another environment and an unknown placement are refused.
  auto elsewhere = make_pipeline(server, make_environment(server, b.acme, b.owner, "Other"), "X");
  // Three refusals on the final board: a negative index and a column of another environment give
  // 422, and a placement id nothing holds gives 404.
  EXPECT_EQ(move(server, b.owner, cards["a0"], a, -1).status, 422u);
  EXPECT_EQ(move(server, b.owner, cards["a0"], elsewhere, 0).status, 422u);
  EXPECT_EQ(move(server, b.owner, TestCard{0, 987654, ""}, a, 0).status, 404u);
}

// A drop names the cards the user saw beside it. A neighbour that has left the column
// meanwhile is passed over: the card lands beside the other one, or at the column's end.
TEST(BoardMoves, ANeighbourThatLeftTheColumnIsPassedOver) {
  TestServer server;
  auto b = make_board(server);
  // "gone" and "m" start in column C, so "gone" is never in A when it is named as a neighbour.
  const auto a = make_pipeline(server, b.env, "A"), c = make_pipeline(server, b.env, "C");
  std::map<std::string, TestCard> cards;
  for (const auto* t : {"a0", "a1", "a2"}) cards[t] = make_card(server, b.env, a, b.owner, t);
  cards["gone"] = make_card(server, b.env, c, b.owner, "gone");
  cards["m"] = make_card(server, b.env, c, b.owner, "m");
  // Sends a move that names neighbour card ids instead of an index; either neighbour may be left
  // out.
  auto beside = [&](const char* card, std::optional<std::string> after, std::optional<std::string> before) {
    Json body{{"pipeline_id", a}, {"card_pivots_id", cards[card].pivot_id}};
    if (after) body["after_card_id"] = cards[*after].id;
    if (before) body["before_card_id"] = cards[*before].id;
    return send(server, Verb::put, "/api/card/order", body, b.owner.auth());
  };
  // "gone" sits in another column: only "a1" counts, so "m" lands right before it.
  auto reply = beside("m", "gone", "a1");
  ASSERT_EQ(reply.status, 200u) << reply.body;
  // m lands between a0 and a1: only the neighbour found in A decides the place.
  EXPECT_EQ(column_titles(server, b.owner, a), (Titles{"a0", "m", "a1", "a2"}));
  // Neither neighbour in the column and no index: the column's end.
  reply = beside("gone", "gone", std::nullopt);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(column_titles(server, b.owner, a), (Titles{"a0", "m", "a1", "a2", "gone"}));
}

// Moves from several connections at once: every column still holds distinct keys and no card
// is lost or doubled.
TEST(BoardMoves, ConcurrentMovesLeaveDistinctPositions) {
  TestServer server;
  auto b = make_board(server);
  std::vector<std::int64_t> columns{make_pipeline(server, b.env, "A"), make_pipeline(server, b.env, "B"),
                                    make_pipeline(server, b.env, "C")};
  std::vector<TestCard> cards;
  // 24 cards, eight per column, dealt round-robin by i % 3.
  for (int i = 0; i < 24; ++i)
    cards.push_back(
        make_card(server, b.env, columns[static_cast<std::size_t>(i % 3)], b.owner, "c" + std::to_string(i)));
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  // Six threads of 25 moves each, 150 moves in all, all as the same user.
  for (int t = 0; t < 6; ++t)
    workers.emplace_back([&, t] {
      // Each thread is seeded with its index, so its own sequence of moves repeats from run to
      // run, though the interleaving between threads does not.
      std::mt19937 random(static_cast<unsigned>(t));
      for (int i = 0; i < 25; ++i) {
        const auto& card = cards[random() % cards.size()];
        // Indexes 0..9 can exceed a column's length; the table test shows such a request lands at
        // the end and still returns 200, so any non-200 counts as a failure.
        if (move(server, b.owner, card, columns[random() % columns.size()], random() % 10).status != 200) ++failures;
      }
    });
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(failures, 0);
  std::size_t total = 0;
  for (auto column : columns) {
    auto positions = stored_positions(server, column);
    // Each column's keys are checked only against their own count, so this alone cannot find a
    // lost card; the total below catches lost or doubled cards.
    EXPECT_TRUE(keyed(positions, positions.size()));
    total += column_titles(server, b.owner, column).size();
  }
  // Every card must appear exactly once across the three columns: 24 in all.
  EXPECT_EQ(total, cards.size());
}

// A move by A reaches B on the environment channel, and not A's own window (X-Socket-ID).
TEST(BoardEvents, AMoveReachesOtherWindowsButNotTheActingOne) {
  TestServer server;
  auto b = make_board(server);
  // A second member with edit rights, so the broadcast has a window that is not the actor's.
  auto other = make_user(server, "other");
  add_member(server, b.acme, other, "member");
  grant(server, b.env, other, "edit");
  const auto todo = make_pipeline(server, b.env, "To do"), done = make_pipeline(server, b.env, "Done");
  auto card = make_card(server, b.env, todo, b.owner, "Ship it");
  make_card(server, b.env, done, b.owner, "Already done");

  WsClient mine(server.port(), kPush), theirs(server.port(), kPush);
  // Connects, asks the server to sign the environment channel for this user and socket, then
  // subscribes with that signature; returns the socket id used later as X-Socket-ID.
  auto join = [&](WsClient& client, const TestUser& user) {
    const auto socket = client.established();
    auto reply = send(server, Verb::post, "/api/broadcasting/auth",
                      Json{{"socket_id", socket}, {"channel_name", b.env.channel()}}, user.auth());
    EXPECT_EQ(reply.status, 200u) << reply.body;
    client.subscribe(b.env.channel(), reply.json()["auth"].get<std::string>());
    return socket;
  };
  const auto my_socket = join(mine, b.owner);
  const auto their_socket = join(theirs, other);

  // The done column holds one card, so index 1 is its end, which the event echoes as to.position.
  ASSERT_EQ(move(server, b.owner, card, done, 1, my_socket).status, 200u);
  auto moved = theirs.next();
  EXPECT_EQ(moved["event"], "card.moved");
  EXPECT_EQ(moved["channel"], b.env.channel());
  EXPECT_EQ(moved["data"]["card_id"], card.id);
  EXPECT_EQ(moved["data"]["environment_id"], b.env.id);
  EXPECT_EQ(moved["data"]["from"]["pipeline_id"], todo);
  EXPECT_EQ(moved["data"]["to"]["pipeline_id"], done);
  EXPECT_EQ(moved["data"]["to"]["position"], 1);
  EXPECT_EQ(moved["data"]["card"]["title"], "Ship it");
  EXPECT_EQ(moved["data"]["visibility"]["restricted"], false);
  // The move is written to the card's history, and the other window hears of it.
  auto history = theirs.next();
  EXPECT_EQ(history["event"], "card.history_appended");
  EXPECT_EQ(history["data"]["card_id"], card.id);
  EXPECT_EQ(history["data"]["entry"]["type"], "move");
  EXPECT_EQ(history["data"]["entry"]["params"]["new_value"], std::to_string(done));

  // The other window renames; the acting window's next frame is that rename, so it never got its own move.
  ASSERT_EQ(send(server, Verb::put, "/api/card/" + std::to_string(card.id), Json{{"title", "Shipped"}},
                 {{"Authorization", "Bearer " + other.token}, {"X-Socket-ID", their_socket}})
                .status,
            200u);
  // Had the acting window received its own move, its next frame would be card.moved instead of
  // this rename.
  auto renamed = mine.next();
  EXPECT_EQ(renamed["event"], "card.updated");
  EXPECT_EQ(renamed["data"]["card"]["title"], "Shipped");
  EXPECT_EQ(renamed["data"]["pipeline_id"], done);

  // Creation and deletion reach the other window too.
  auto created = send(server, Verb::post, "/api/card",
                      Json{{"title", "Fresh"}, {"environment_id", b.env.id}, {"pipeline_id", todo}, {"top", true}},
                      {{"Authorization", "Bearer " + b.owner.token}, {"X-Socket-ID", my_socket}});
  ASSERT_EQ(created.status, 201u) << created.body;
  EXPECT_EQ(created.json()["pipeline_data"]["card_pivot"]["data"][0]["card"]["title"], "Fresh");
  auto announced = theirs.next();
  EXPECT_EQ(announced["event"], "card.created");
  EXPECT_EQ(announced["data"]["top"], true);
  EXPECT_EQ(announced["data"]["pipeline_id"], todo);
  ASSERT_EQ(send(server, Verb::delete_, "/api/card/" + std::to_string(card.id) + "?destroy=true", nullptr,
                 {{"Authorization", "Bearer " + b.owner.token}, {"X-Socket-ID", my_socket}})
                .status,
            200u);
  auto deleted = theirs.next();
  EXPECT_EQ(deleted["event"], "card.deleted");
  EXPECT_EQ(deleted["data"]["card_id"], card.id);
  EXPECT_EQ(deleted["data"]["pipeline_id"], done);
  // After deleting "Ship it", done holds only "Already done", and its stored keys must match a
  // count of one.
  EXPECT_TRUE(keyed(stored_positions(server, done), 1));
}

// Columns: a column holding cards is not deleted (422); an empty one is, and the rest renumber.
TEST(BoardColumns, DeleteRefusedWhileCardsRemainAndOrderRenumbers) {
  TestServer server;
  auto b = make_board(server);
  const auto a = make_pipeline(server, b.env, "A"), c = make_pipeline(server, b.env, "B"),
             d = make_pipeline(server, b.env, "C");
  // The trailing true makes this card private, and it still blocks the column's deletion.
  auto card = make_card(server, b.env, c, b.owner, "keeps B alive", true);  // private cards count too
  auto refused = send(server, Verb::delete_, "/api/pipeline/" + std::to_string(c), nullptr, b.owner.auth());
  EXPECT_EQ(refused.status, 422u);
  EXPECT_EQ(refused.json()["message"],
            "Esta pipeline possui leads vinculados. Mova ou desvincule esses leads antes de excluir.");
  ASSERT_EQ(send(server, Verb::delete_, "/api/card/" + std::to_string(card.id), nullptr, b.owner.auth()).status, 200u);
  EXPECT_EQ(send(server, Verb::delete_, "/api/pipeline/" + std::to_string(c), nullptr, b.owner.auth()).status, 200u);
  // Moving C to sort 0 must leave contiguous values: C at 0, A at 1, with no gap left by the
  // deleted column.
  auto order = send(server, Verb::post, "/api/pipeline/order/" + std::to_string(d), Json{{"sort", 0}}, b.owner.auth());
  ASSERT_EQ(order.status, 200u) << order.body;
  auto list = server.get("/api/pipeline/" + std::to_string(b.env.id), b.owner.auth()).json()["pipelines"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], d);
  EXPECT_EQ(list[0]["sort"], 0);
  EXPECT_EQ(list[1]["id"], a);
  EXPECT_EQ(list[1]["sort"], 1);
  // Blank names and colours that are not hex are refused.
  for (const auto& body : {Json{{"name", "  "}}, Json{{"color", "red; background:url(x)"}}, Json{{"photo", "<img>"}}})
    EXPECT_EQ(send(server, Verb::put, "/api/pipeline/" + std::to_string(a), body, b.owner.auth()).status, 422u) << body;
}

// Hostile text in names, searches, sort fields and path segments is stored or refused as text;
// the tables stay intact.
TEST(BoardInput, InjectionLeavesTheDatabaseIntact) {
  TestServer server;
  auto b = make_board(server);
  const auto a = make_pipeline(server, b.env, "A");
  const std::string hostile = "x'); DROP TABLE cards; --";
  auto column =
      send(server, Verb::post, "/api/pipeline", Json{{"name", hostile}, {"environment_id", b.env.id}}, b.owner.auth());
  ASSERT_EQ(column.status, 201u) << column.body;
  // The hostile name comes back unchanged, showing it was stored as a plain value.
  EXPECT_EQ(column.json()["pipeline"]["name"], hostile);
  for (const auto& title : {hostile, std::string{"100% done"}, std::string{"under_score"}})
    ASSERT_EQ(send(server, Verb::post, "/api/card",
                   Json{{"title", title}, {"environment_id", b.env.id}, {"pipeline_id", a}}, b.owner.auth())
                  .status,
              201u);
  // LIKE wildcards in a search are plain characters.
  auto search = [&](const std::string& encoded) {
    auto reply = server.get("/api/pipeline/cards/" + std::to_string(a) + "?search=" + encoded, b.owner.auth());
    Titles titles;
    const auto body = reply.json();
    for (const auto& item : body["card_pivot"]["data"]) titles.push_back(item["card"]["title"]);
    return titles;
  };
  // "%25" is an encoded "%". Were it a LIKE wildcard it would match all three titles; only the
  // title containing it is returned. "_" likewise matches just the title holding one.
  EXPECT_EQ(search("%25"), Titles{"100% done"});
  EXPECT_EQ(search("_"), Titles{"under_score"});
  EXPECT_EQ(search("DROP%20TABLE"), Titles{hostile});
  // Malformed sort fields, order, filters, dates and path ids must each be refused with 422 rather
  // than reach a query.
  for (const auto& target :
       {"/api/pipeline/cards/" + std::to_string(a) + "?sort_by=title;DROP%20TABLE%20cards",
        "/api/pipeline/cards/" + std::to_string(a) + "?order=asc;--",
        "/api/environment/" + std::to_string(b.env.id) + "/board?filters[responsible]=1)%20OR%201=1",
        "/api/environment/" + std::to_string(b.env.id) + "/board?duedate_from=2024-01-01'--",
        std::string{"/api/card/1'%20OR%20'1'='1"}})
    EXPECT_EQ(server.get(target, b.owner.auth()).status, 422u) << target;
  // The counts match the three cards and two columns created above, so nothing was dropped and no
  // refused request wrote a row.
  server.db().with([&](db::Connection& db) {
    EXPECT_EQ(db.query_one("SELECT COUNT(*) AS n FROM cards")->integer("n"), 3);
    EXPECT_EQ(db.query_one("SELECT COUNT(*) AS n FROM pipelines")->integer("n"), 2);
  });
}

// The board: every column with its first page, paging by column, order and filters.
TEST(BoardPages, ColumnsPageOrderAndFilter) {
  TestServer server;
  auto b = make_board(server);
  auto helper = make_user(server, "helper");
  add_member(server, b.acme, helper, "member");
  const auto a = make_pipeline(server, b.env, "A"), hidden = make_pipeline(server, b.env, "Hidden");
  // 25 numbered cards plus "assigned" make 26 in A, created in that order.
  for (int i = 0; i < 25; ++i) make_card(server, b.env, a, b.owner, "card " + std::to_string(i));
  auto tagged = make_card(server, b.env, a, b.owner, "assigned");
  assign(server, tagged, helper);
  send(server, Verb::put, "/api/pipeline/hide/" + std::to_string(hidden), Json{{"hide", 1}}, b.owner.auth());

  auto board = server.get("/api/environment/" + b.env.uuid + "/board?per_page=10", b.owner.auth());
  ASSERT_EQ(board.status, 200u) << board.body;
  auto pipelines = board.json()["pipelines"];
  ASSERT_EQ(pipelines.size(), 2u);  // hidden columns come too, marked
  EXPECT_EQ(pipelines[1]["hide"], 1);
  // With per_page 10, 26 cards make 3 pages, the last holding 26 - 20 = 6, as the page-3 request
  // below confirms.
  EXPECT_EQ(pipelines[0]["cards"]["total"], 26);
  EXPECT_EQ(pipelines[0]["cards"]["last_page"], 3);
  EXPECT_EQ(pipelines[0]["cards"]["data"].size(), 10u);
  EXPECT_EQ(pipelines[0]["cards"]["data"][0]["card"]["title"], "card 0");

  auto page3 =
      server.get("/api/pipeline/cards/" + std::to_string(a) + "?nextPage=3&per_page=10", b.owner.auth()).json();
  EXPECT_EQ(page3["card_pivot"]["current_page"], 3);
  EXPECT_EQ(page3["card_pivot"]["data"].size(), 6u);
  auto desc = server.get("/api/pipeline/cards/" + std::to_string(a) + "?order=desc&per_page=1", b.owner.auth()).json();
  // Descending order with one per page returns the last card created.
  EXPECT_EQ(desc["card_pivot"]["data"][0]["card"]["title"], "assigned");
  // The board is addressed by uuid above and by numeric id here; both are accepted.
  auto filtered = server
                      .get("/api/environment/" + std::to_string(b.env.id) +
                               "/board?filters[responsible][]=" + std::to_string(helper.id),
                           b.owner.auth())
                      .json();
  EXPECT_EQ(filtered["pipelines"][0]["cards"]["total"], 1);
  EXPECT_EQ(filtered["pipelines"][0]["cards"]["data"][0]["card"]["responsable"][0]["user"]["id"], helper.id);
}

}  // namespace
}  // namespace kvor::testing
