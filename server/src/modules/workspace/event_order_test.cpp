#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

#include "testing/workspace.hpp"
#include "testing/ws_client.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

constexpr const char* kPush = "/app/kvor-local?protocol=7";

/// A column as a window holds it: card ids in order, and the number of the last event applied.
struct Column {
  std::vector<std::int64_t> cards;
  std::int64_t seq = 0;
};

/// The column as the server answers it, with the channel's number read in the same snapshot.
Column read_column(TestServer& server, const TestUser& user, std::int64_t pipeline) {
  auto reply = server.get("/api/pipeline/cards/" + std::to_string(pipeline) + "?per_page=100", user.auth());
  EXPECT_EQ(reply.status, 200u) << reply.body;
  Column column;
  const auto body = reply.json();
  column.seq = body["event_seq"].get<std::int64_t>();
  for (const auto& item : body["card_pivot"]["data"]) column.cards.push_back(item["card_id"].get<std::int64_t>());
  return column;
}

/// A window on the board: subscribes, then reads the column; applies card.moved events in the
/// order they arrive, refusing any that is not the next number.
struct Observer {
  WsClient ws;
  Column column;
  Observer(TestServer& server, const TestBoard& b, std::int64_t pipeline) : ws(server.port(), kPush) {
    const auto socket = ws.established();
    ws.subscribe(b.env.channel(), server.push().sign(socket, b.env.channel()));
    column = read_column(server, b.owner, pipeline);
  }
  /// Applies the frames up to the number `until`; false on a gap or a frame of another kind.
  ::testing::AssertionResult apply_until(std::int64_t until) {
    while (column.seq < until) {
      auto frame = ws.next();
      if (frame.value("event", "") != "card.moved")
        return ::testing::AssertionFailure() << "unexpected frame " << frame.dump();
      const auto seq = frame["data"]["seq"].get<std::int64_t>();
      if (seq <= column.seq) continue;  // already in the read
      if (seq != column.seq + 1) return ::testing::AssertionFailure() << "gap: " << column.seq << " then " << seq;
      column.seq = seq;
      const auto card = frame["data"]["card_id"].get<std::int64_t>();
      std::erase(column.cards, card);
      const auto at = std::min<std::size_t>(frame["data"]["to"]["position"].get<std::size_t>(), column.cards.size());
      column.cards.insert(column.cards.begin() + static_cast<std::ptrdiff_t>(at), card);
    }
    return ::testing::AssertionSuccess();
  }
};

// Two writers make 200 moves each in one column at the same time, by index and by neighbour,
// while a third window applies the events in the order they arrive: the numbers follow on
// without a gap and the window ends with the server's column, over several runs. In one run
// the window drops its connection halfway and comes back (subscribe, then read): the read's
// number tells which events it already holds, and the rest follow on from it.
TEST(EventOrder, AWindowApplyingEventsInArrivalOrderEndsWithTheServersColumn) {
  TestServer server;
  auto b = make_board(server);
  auto writer = make_user(server, "writer");
  add_member(server, b.acme, writer, "member");
  grant(server, b.env, writer, "edit");
  const auto pipeline = make_pipeline(server, b.env, "Busy");
  std::vector<TestCard> cards;
  for (int i = 0; i < 40; ++i) cards.push_back(make_card(server, b.env, pipeline, b.owner, "c" + std::to_string(i)));

  for (int run = 0; run < 3; ++run) {
    auto observer = std::make_unique<Observer>(server, b, pipeline);
    const auto start = observer->column.seq;
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (const auto* who : {&b.owner, &writer})
      writers.emplace_back([&, who, seed = run * 2 + (who == &writer)] {
        std::mt19937 random(static_cast<unsigned>(seed));
        for (int i = 0; i < 200; ++i) {
          const auto& card = cards[random() % cards.size()];
          Json body{{"pipeline_id", pipeline}, {"to_position", random() % cards.size()}, {"card_pivots_id", card.pivot_id}};
          if (i % 3 == 0) {
            const auto& neighbour = cards[random() % cards.size()];
            if (neighbour.id != card.id) body[i % 2 ? "after_card_id" : "before_card_id"] = neighbour.id;
          }
          if (send(server, Verb::put, "/api/card/order", body, who->auth()).status != 200) ++failures;
        }
      });
    if (run == 1) {
      // Halfway through, the window loses its connection and comes back.
      ASSERT_TRUE(observer->apply_until(start + 100));
      observer = std::make_unique<Observer>(server, b, pipeline);
      EXPECT_GE(observer->column.seq, start + 100);
    }
    for (auto& thread : writers) thread.join();
    ASSERT_EQ(failures, 0);
    ASSERT_TRUE(observer->apply_until(start + 400)) << "run " << run;
    const auto answer = read_column(server, b.owner, pipeline);
    EXPECT_EQ(answer.seq, start + 400);
    EXPECT_EQ(observer->column.cards, answer.cards) << "run " << run;
  }
}

// A write answer lists the numbers its events took, since the acting window does not get them;
// every workspace event on a user channel is numbered per user.
TEST(EventOrder, WriteAnswersListTheirNumbersAndUserChannelsCountPerUser) {
  TestServer server;
  auto b = make_board(server);
  auto mila = make_user(server, "mila");
  add_member(server, b.acme, mila, "member");
  grant(server, b.env, mila, "edit");
  const auto pipeline = make_pipeline(server, b.env, "A");
  const auto card = make_card(server, b.env, pipeline, b.owner, "Proposal", true);
  const auto other = make_card(server, b.env, pipeline, b.owner, "Open");

  WsClient ws(server.port(), kPush);
  const auto socket = ws.established();
  const auto channel = "private-user." + std::to_string(mila.id);
  ws.subscribe(channel, server.push().sign(socket, channel));

  auto moved = send(server, Verb::put, "/api/card/order",
                    Json{{"pipeline_id", pipeline}, {"to_position", 1}, {"card_pivots_id", other.pivot_id}},
                    b.owner.auth());
  ASSERT_EQ(moved.status, 200u) << moved.body;
  EXPECT_EQ(moved.json()["event_seqs"][b.env.channel()], Json::array({1}));

  // Assigning Mila opens the private card to her (card.created, then card.updated and its
  // history on her channel), each numbered on her channel from 1.
  auto assigned = send(server, Verb::post, "/api/responsablecard", Json{{"user_id", mila.id}, {"card_id", card.id}},
                       b.owner.auth());
  ASSERT_EQ(assigned.status, 200u) << assigned.body;
  std::int64_t expected = 1;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < assigned.json()["event_seqs"][channel].size(); ++i) {
    auto frame = ws.next();
    names.push_back(frame["event"].get<std::string>());
    EXPECT_EQ(frame["data"]["seq"], expected++) << frame.dump();
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "card.created"), names.end());
  const auto board = server.get("/api/environment/" + std::to_string(b.env.id) + "/board", b.owner.auth()).json();
  EXPECT_EQ(board["event_seq"], 1);
}

// A card shared into a private board: the events on the public board's channel list only
// that board's placement, never the private board (its name, column or id).
TEST(BroadcastPayloads, CardsCarryOnlyThePlacementOnTheBoardTheyAreToldOn) {
  TestServer server;
  auto b = make_board(server);
  const auto secret = make_environment(server, b.acme, b.owner, "Diretoria", "private");
  const auto todo = make_pipeline(server, b.env, "To do");
  const auto plans = make_pipeline(server, secret, "Plans");
  const auto card = make_card(server, b.env, todo, b.owner, "Shared");
  server.db().with([&](db::Connection& db) {
    db.exec(
        "INSERT INTO card_pivots (card_id, environment_id, pipeline_id, sort_card, default_environment) VALUES (?, ?, "
        "?, 5, 0)",
        {card.id, secret.id, plans});
  });
  WsClient ws(server.port(), kPush);
  const auto socket = ws.established();
  ws.subscribe(b.env.channel(), server.push().sign(socket, b.env.channel()));

  ASSERT_EQ(send(server, Verb::put, "/api/card/" + std::to_string(card.id), Json{{"title", "Renamed"}}, b.owner.auth())
                .status,
            200u);
  const auto frame = ws.next();
  ASSERT_EQ(frame["event"], "card.updated");
  const auto& told = frame["data"]["card"];
  ASSERT_EQ(told["card_pivots"].size(), 1u) << told.dump();
  EXPECT_EQ(told["card_pivots"][0]["environment_id"], b.env.id);
  EXPECT_EQ(frame.dump().find("Diretoria"), std::string::npos) << frame.dump();
  EXPECT_EQ(frame.dump().find("Plans"), std::string::npos) << frame.dump();
  // The writer's own answer still lists every placement it may see.
  const auto own = server.get("/api/card/" + std::to_string(card.id), b.owner.auth()).json();
  EXPECT_EQ(own["card"]["card_pivots"].size(), 2u);
}

}  // namespace
}  // namespace kvor::testing
