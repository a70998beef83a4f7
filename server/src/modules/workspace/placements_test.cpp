#include <gtest/gtest.h>

#include <map>

#include "testing/workspace.hpp"
#include "testing/ws_client.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

constexpr const char* kPush = "/app/kvor-local?protocol=7";

/// A card on the owner's board "home"; an editor who edits "home" and "shared", only views
/// "looked", and cannot see the private "secret"; a reader who views "home"; an outsider with
/// a board of their own in another enterprise.
struct World {
  TestServer server;
  TestBoard b = make_board(server);
  TestUser editor = make_user(server, "editor");
  TestUser reader = make_user(server, "reader");
  TestUser outsider = make_user(server, "outsider");
  TestEnvironment shared = make_environment(server, b.acme, b.owner, "Vendas");
  TestEnvironment looked = make_environment(server, b.acme, b.owner, "Suporte");
  TestEnvironment secret = make_environment(server, b.acme, b.owner, "Diretoria", "private");
  TestEnterprise elsewhere = make_enterprise(server, outsider, "Other");
  TestEnvironment foreign = make_environment(server, elsewhere, outsider, "Fora");
  std::int64_t todo = make_pipeline(server, b.env, "To do");
  std::int64_t done = make_pipeline(server, b.env, "Done");
  std::int64_t lead = make_pipeline(server, shared, "Lead");
  std::int64_t won = make_pipeline(server, shared, "Won");
  std::int64_t triage = make_pipeline(server, looked, "Triage");
  std::int64_t board_room = make_pipeline(server, secret, "Agenda");
  std::int64_t outside = make_pipeline(server, foreign, "Inbox");
  TestCard card;

  World() {
    add_member(server, b.acme, editor, "member");
    add_member(server, b.acme, reader, "member");
    grant(server, b.env, editor, "edit");
    grant(server, shared, editor, "edit");
    grant(server, looked, editor, "view");
    grant(server, b.env, reader, "view");
    card = make_card(server, b.env, todo, b.owner, "Plan");
  }
  Reply add(const TestUser& who, std::int64_t card_id, std::int64_t environment, std::int64_t pipeline) {
    return send(server, Verb::post, "/api/card/addcardpivot",
                Json{{"card_id", card_id}, {"environment_id", environment}, {"pipeline_id", pipeline}}, who.auth());
  }
  Json detail(const TestUser& who) {
    auto reply = server.get("/api/card/v2/" + card.uuid, who.auth());
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return reply.json()["card"];
  }
};

std::string column_path(std::int64_t pivot) {
  return "/api/cardpivot/update-pipeline-id/" + std::to_string(pivot);
}
std::string remove_path(std::int64_t pivot) {
  return "/api/card/deletepivot/" + std::to_string(pivot);
}

// Who may place a card on another board, move a placement and take it off: edit on the card
// and edit on the board the placement is on, the column on that same board, and the card
// keeps at least one placement. Refusals change nothing.
TEST(Placements, RefusalsByCallerBoardColumnAndLastPlacement) {
  World w;
  auto child =
      send(w.server, Verb::post, "/api/card",
           Json{{"title", "Step"}, {"environment_id", w.b.env.id}, {"parent_card_id", w.card.id}}, w.b.owner.auth());
  ASSERT_EQ(child.status, 201u) << child.body;
  const auto child_id = child.json()["card"]["id"].get<std::int64_t>();

  struct AddCase {
    const char* name;
    TestUser* who;
    std::int64_t card, environment, pipeline;
    unsigned status;
  };
  const std::vector<AddCase> adds{
      {"outsider", &w.outsider, w.card.id, w.shared.id, w.lead, 403},
      {"reader of the card", &w.reader, w.card.id, w.shared.id, w.lead, 403},
      {"viewer of the target board", &w.editor, w.card.id, w.looked.id, w.triage, 403},
      {"target board hidden from the caller", &w.editor, w.card.id, w.secret.id, w.board_room, 403},
      {"board of another enterprise", &w.editor, w.card.id, w.foreign.id, w.outside, 403},
      {"column of another board", &w.editor, w.card.id, w.shared.id, w.todo, 422},
      {"column on a hidden board", &w.editor, w.card.id, w.shared.id, w.board_room, 404},
      {"already on that board", &w.editor, w.card.id, w.b.env.id, w.done, 422},
      {"a subtask is moved, not shared", &w.editor, child_id, w.shared.id, w.lead, 422},
      {"unknown card", &w.editor, 999999, w.shared.id, w.lead, 404},
  };
  for (const auto& c : adds) EXPECT_EQ(w.add(*c.who, c.card, c.environment, c.pipeline).status, c.status) << c.name;
  EXPECT_EQ(send(w.server, Verb::post, "/api/card/addcardpivot",
                 Json{{"card_id", w.card.id}, {"environment_id", w.shared.id}}, w.editor.auth())
                .status,
            422u);
  EXPECT_EQ(send(w.server, Verb::post, "/api/card/addcardpivot",
                 Json{{"card_id", w.card.id}, {"environment_id", w.shared.id}, {"pipeline_id", w.lead}})
                .status,
            401u);
  EXPECT_EQ(w.detail(w.b.owner)["card_pivots"].size(), 1u);

  // The last placement cannot go, whoever asks.
  EXPECT_EQ(send(w.server, Verb::delete_, remove_path(w.card.pivot_id), nullptr, w.b.owner.auth()).status, 422u);

  auto added = w.add(w.editor, w.card.id, w.shared.id, w.lead);
  ASSERT_EQ(added.status, 201u) << added.body;
  const auto shared_pivot = added.json()["card_pivot"]["id"].get<std::int64_t>();
  // The owner also shares it where the editor only looks.
  auto looked = w.add(w.b.owner, w.card.id, w.looked.id, w.triage);
  ASSERT_EQ(looked.status, 201u) << looked.body;
  const auto looked_pivot = looked.json()["card_pivot"]["id"].get<std::int64_t>();

  struct PivotCase {
    const char* name;
    TestUser* who;
    Verb verb;
    std::string target;
    Json body;
    unsigned status;
  };
  const std::vector<PivotCase> changes{
      {"reader moves a placement", &w.reader, Verb::put, column_path(shared_pivot), Json{{"pipeline_id", w.won}}, 403},
      {"outsider moves a placement", &w.outsider, Verb::put, column_path(shared_pivot), Json{{"pipeline_id", w.won}},
       403},
      {"to a column of another board", &w.editor, Verb::put, column_path(shared_pivot), Json{{"pipeline_id", w.done}},
       422},
      {"viewer of that board moves it", &w.editor, Verb::put, column_path(looked_pivot),
       Json{{"pipeline_id", w.triage}}, 403},
      {"viewer of that board removes it", &w.editor, Verb::delete_, remove_path(looked_pivot), nullptr, 403},
      {"reader removes a placement", &w.reader, Verb::delete_, remove_path(shared_pivot), nullptr, 403},
      {"unknown placement", &w.editor, Verb::delete_, remove_path(999999), nullptr, 404},
      {"malformed placement id", &w.editor, Verb::delete_, "/api/card/deletepivot/x1", nullptr, 422},
  };
  for (const auto& c : changes)
    EXPECT_EQ(send(w.server, c.verb, c.target, c.body, c.who->auth()).status, c.status) << c.name;
  EXPECT_EQ(w.detail(w.b.owner)["card_pivots"].size(), 3u);

  // Allowed: a column change on the shared board, then the home placement goes and the
  // shared one becomes the card's home; then the looked one goes and the last stays.
  auto moved = send(w.server, Verb::put, column_path(shared_pivot), Json{{"pipeline_id", w.won}}, w.editor.auth());
  ASSERT_EQ(moved.status, 200u) << moved.body;
  EXPECT_EQ(moved.json()["card_pivot"]["pipeline_id"], w.won);
  ASSERT_EQ(send(w.server, Verb::delete_, remove_path(w.card.pivot_id), nullptr, w.editor.auth()).status, 200u);
  ASSERT_EQ(send(w.server, Verb::delete_, remove_path(looked_pivot), nullptr, w.b.owner.auth()).status, 200u);
  EXPECT_EQ(send(w.server, Verb::delete_, remove_path(shared_pivot), nullptr, w.b.owner.auth()).status, 422u);
  const auto card = w.detail(w.b.owner);
  ASSERT_EQ(card["card_pivots"].size(), 1u);
  EXPECT_EQ(card["card_pivots"][0]["id"], shared_pivot);
  EXPECT_EQ(card["card_pivots"][0]["default_environment"], 1);
  EXPECT_EQ(card["pipeline_id"], w.won);
  EXPECT_EQ(column_titles(w.server, w.b.owner, w.won), std::vector<std::string>{"Plan"});
  EXPECT_TRUE(column_titles(w.server, w.b.owner, w.todo).empty());
}

// Adding and removing a placement is told on both boards, numbered in commit order: the
// board gaining the card hears card.created, the one losing it card.deleted, and every board
// still holding the card hears card.updated with the new placements.
TEST(Placements, ChangesAreToldOnBothBoardsInCommitOrder) {
  World w;
  WsClient ws(w.server.port(), kPush);
  const auto socket = ws.established();
  ws.subscribe(w.b.env.channel(), w.server.push().sign(socket, w.b.env.channel()));
  ws.subscribe(w.shared.channel(), w.server.push().sign(socket, w.shared.channel()));

  std::map<std::string, std::int64_t> last;  // channel → last number seen
  // Reads frames until `wanted` events arrived; each channel's numbers must follow on.
  const auto read_events = [&](std::size_t wanted) {
    std::vector<std::pair<std::string, std::string>> seen;  // (channel, event)
    while (seen.size() < wanted) {
      auto frame = ws.next();
      const auto event = frame.value("event", "");
      if (event.rfind("pusher", 0) == 0) continue;
      const auto channel = frame.value("channel", "");
      const auto seq = frame["data"]["seq"].get<std::int64_t>();
      if (last.contains(channel)) {
        EXPECT_EQ(seq, last[channel] + 1) << channel << " " << event;
      }
      last[channel] = seq;
      seen.emplace_back(channel, event);
    }
    return seen;
  };
  const auto events_on = [](const auto& seen, const std::string& channel) {
    std::vector<std::string> names;
    for (const auto& [on, name] : seen)
      if (on == channel) names.push_back(name);
    return names;
  };

  auto added = w.add(w.editor, w.card.id, w.shared.id, w.lead);
  ASSERT_EQ(added.status, 201u) << added.body;
  auto seen = read_events(5);
  EXPECT_EQ(events_on(seen, w.shared.channel()),
            (std::vector<std::string>{"card.created", "card.updated", "card.history_appended"}));
  EXPECT_EQ(events_on(seen, w.b.env.channel()), (std::vector<std::string>{"card.updated", "card.history_appended"}));
  EXPECT_EQ(column_titles(w.server, w.editor, w.lead), std::vector<std::string>{"Plan"});

  const auto pivot = added.json()["card_pivot"]["id"].get<std::int64_t>();
  ASSERT_EQ(send(w.server, Verb::delete_, remove_path(pivot), nullptr, w.editor.auth()).status, 200u);
  seen = read_events(3);
  EXPECT_EQ(events_on(seen, w.shared.channel()), (std::vector<std::string>{"card.deleted"}));
  EXPECT_EQ(events_on(seen, w.b.env.channel()), (std::vector<std::string>{"card.updated", "card.history_appended"}));
  EXPECT_TRUE(column_titles(w.server, w.editor, w.lead).empty());
}

}  // namespace
}  // namespace kvor::testing
