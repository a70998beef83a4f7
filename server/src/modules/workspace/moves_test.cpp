/*
 * Integration tests that drive a live TestServer over HTTP and push sockets. They cover cursor
 * paging of a column, moving cards to another environment or under a task, routing of private card
 * events, history and batch label events, and background environment clearing. Small helpers build
 * request headers that can carry a socket id, open push connections that subscribe to channels
 * with server-signed auth, set up two environments with columns, and send the move request. Each
 * test builds its own server and data, then checks status codes, stored column order and the next
 * frame on each listener. Listeners are opened just before the action under test, so their first
 * frames are the ones that action produces.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "modules/workspace/routes.hpp"
#include "testing/workspace.hpp"
#include "testing/ws_client.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;
using Titles = std::vector<std::string>;

// Path and query of the push endpoint that every Listener's WsClient connects to.
constexpr const char* kPush = "/app/kvor-local?protocol=7";

// Returns the user's auth headers and adds X-Socket-ID only when a socket id is given. Tests pass
// the acting listener's socket so the server can leave out the connection that made the change.
std::map<std::string, std::string> as(const TestUser& user, const std::string& socket = {}) {
  auto headers = user.auth();
  if (!socket.empty()) headers["X-Socket-ID"] = socket;
  return headers;
}

/// A push connection subscribed to the channels (signed by the server as the auth endpoint would).
struct Listener {
  WsClient ws;
  // Id returned when the connection is established. It is needed both for signing subscriptions
  // and for the X-Socket-ID header.
  std::string socket;
  // The socket id must be read before subscribing, because each channel signature is computed from
  // the socket id and the channel together.
  Listener(TestServer& server, const std::vector<std::string>& channels) : ws(server.port(), kPush) {
    socket = ws.established();
    for (const auto& channel : channels) ws.subscribe(channel, server.push().sign(socket, channel));
  }
};

// Per-user channel on which events for private cards are expected, as the PrivateCards test
// checks.
std::string user_channel(const TestUser& user) {
  return "private-user." + std::to_string(user.id);
}

// Collects each item's card title from a page's "data" array, keeping page order, so whole pages
// can be compared with one EXPECT_EQ.
std::vector<std::string> titles_of(const Json& page) {
  std::vector<std::string> out;
  for (const auto& item : page["data"]) out.push_back(item["card"]["title"].get<std::string>());
  return out;
}

// Cursor paging: pages follow on without repeats or gaps even when a card is added above the
// cursor between two requests; page paging keeps working; a bad cursor is a 400.
TEST(ColumnCursor, PagesFollowTheCursorAndBadCursorsAreRefused) {
  TestServer server;
  auto b = make_board(server);
  const auto column = make_pipeline(server, b.env, "A");
  // Cards c0 to c11 are created in order, and the first page expected below shows that creation
  // order is the column order here.
  Titles all;
  for (int i = 0; i < 12; ++i) {
    all.push_back("c" + std::to_string(i));
    make_card(server, b.env, column, b.owner, all.back());
  }
  // Every request uses five cards per page, so the 12 cards split into pages of 5, 5 and 2 until
  // another card is added.
  const auto base = "/api/pipeline/cards/" + std::to_string(column) + "?per_page=5";
  auto first = send(server, Verb::get, base, nullptr, b.owner.auth());
  ASSERT_EQ(first.status, 200u) << first.body;
  auto page = first.json()["card_pivot"];
  EXPECT_EQ(titles_of(page), (Titles{"c0", "c1", "c2", "c3", "c4"}));
  EXPECT_EQ(page["has_more"], true);
  ASSERT_TRUE(page["next_cursor"].is_string());

  // A card created at the top after the first page does not push c4 into the second page.
  ASSERT_EQ(
      send(server, Verb::post, "/api/card",
           Json{{"title", "new"}, {"environment_id", b.env.id}, {"pipeline_id", column}, {"top", true}}, b.owner.auth())
          .status,
      201u);
  // The first page seeds the list, then the loop follows next_cursor. The guard caps it at five
  // extra requests in case has_more never turns false.
  Titles seen = titles_of(page);
  for (int guard = 0; guard < 5 && page["has_more"] == true; ++guard) {
    auto next =
        send(server, Verb::get, base + "&after=" + page["next_cursor"].get<std::string>(), nullptr, b.owner.auth());
    ASSERT_EQ(next.status, 200u) << next.body;
    page = next.json()["card_pivot"];
    for (const auto& title : titles_of(page)) seen.push_back(title);
  }
  // The card added at the top sits above the cursor, so the cursor pages give exactly c5 to c11
  // after the first page, with no repeat of c4 and no "new".
  EXPECT_EQ(seen, all);
  EXPECT_TRUE(page["next_cursor"].is_null());
  // The total still counts the added card: 12 + 1 = 13.
  EXPECT_EQ(page["total"], 13);

  // Page paging still answers by number (the new card shifts it), and the board's first
  // page carries a cursor too.
  auto second = send(server, Verb::get, base + "&nextPage=2", nullptr, b.owner.auth());
  // Page numbers are counted from the current top. Page 1 is now new, c0 to c3, so page 2 starts
  // at c4, one earlier than the cursor's second page, which started at c5.
  EXPECT_EQ(titles_of(second.json()["card_pivot"]), (Titles{"c4", "c5", "c6", "c7", "c8"}));
  auto board = send(server, Verb::get, "/api/environment/" + std::to_string(b.env.id) + "/board?per_page=5", nullptr,
                    b.owner.auth());
  EXPECT_TRUE(board.json()["pipelines"][0]["cards"]["next_cursor"].is_string());

  // The first page's cursor was issued for the default order and sort. Reusing it with a different
  // order or sort field must be refused.
  const auto cursor = first.json()["card_pivot"]["next_cursor"].get<std::string>();
  struct Bad {
    const char* what;
    std::string query;
  };
  // Each entry labels why its cursor is bad, and every one must be answered with 400.
  for (const auto& bad : {Bad{"not base64", "&after=%27%3B%20DROP%20TABLE%20cards%3B--"},
                          Bad{"base64 of something else", "&after=T1IgMT0x"},
                          Bad{"issued for another order", "&order=desc&after=" + cursor},
                          Bad{"issued for another sort field", "&sortBy=title&after=" + cursor},
                          Bad{"too long", "&after=" + std::string(200, 'A')}}) {
    auto reply = send(server, Verb::get, base + bad.query, nullptr, b.owner.auth());
    EXPECT_EQ(reply.status, 400u) << bad.what << ": " << reply.body;
  }
  // After the refusals, a plain request still returns a full page of five.
  EXPECT_EQ(titles_of(send(server, Verb::get, base, nullptr, b.owner.auth()).json()["card_pivot"]).size(), 5u);
}

struct TwoBoards {
  TestBoard b;
  TestUser member;
  TestEnvironment other;
  std::int64_t todo = 0, done = 0, inbox = 0, later = 0;
};

TwoBoards make_two_boards(TestServer& server) {
  // other is left empty here and filled in just below, once the member belongs to the enterprise.
  TwoBoards t{make_board(server), make_user(server, "member"), {}};
  add_member(server, t.b.acme, t.member, "member");
  t.other = make_environment(server, t.b.acme, t.b.owner, "Other", "private");
  grant(server, t.b.env, t.member, "edit");
  grant(server, t.other, t.member, "edit");
  t.todo = make_pipeline(server, t.b.env, "To do");
  t.done = make_pipeline(server, t.b.env, "Done");
  t.inbox = make_pipeline(server, t.other, "Inbox");
  t.later = make_pipeline(server, t.other, "Later");
  return t;
}

// Sends a PUT that moves the card into the given column of the given environment, always asking to
// copy data and files. The path is a parameter so the subtask endpoint can reuse the same body.
Reply move_to(TestServer& server, const TestUser& user, const TestCard& card, std::int64_t pipeline,
              const TestEnvironment& env, const std::string& socket = {},
              const char* path = "/api/card/move-environment") {
  return send(server, Verb::put, path,
              Json{{"card_id", card.id},
                   {"pipeline_id", pipeline},
                   {"destination_environment_id", env.id},
                   {"options", {{"copy_data", true}, {"copy_files", true}}}},
              as(user, socket));
}

// A move to another environment: refused without edit rights on both sides, into a column of
// another environment, or across enterprises; done, it leaves the source column renumbered,
// lands at the top of the destination and tells both boards (not the acting window).
TEST(MoveEnvironment, AccessPositionsAndEventsOnBothBoards) {
  TestServer server;
  auto t = make_two_boards(server);
  // The viewer can edit the source but only view the destination, which is the first refusal case.
  auto viewer = make_user(server, "viewer");
  add_member(server, t.b.acme, viewer, "member");
  grant(server, t.b.env, viewer, "edit");
  grant(server, t.other, viewer, "view");
  auto stranger = make_user(server, "stranger");
  // The stranger owns a separate enterprise, which supplies the cross-enterprise cases.
  auto foreign = make_environment(server, make_enterprise(server, stranger, "Elsewhere"), stranger, "Theirs");
  const auto foreign_column = make_pipeline(server, foreign, "X");
  auto a = make_card(server, t.b.env, t.todo, t.b.owner, "a");
  make_card(server, t.b.env, t.todo, t.b.owner, "b");
  make_card(server, t.b.env, t.todo, t.b.owner, "c");
  make_card(server, t.other, t.inbox, t.b.owner, "x");

  struct Refusal {
    const char* what;
    const TestUser* user;
    std::int64_t pipeline;
    TestEnvironment env;
    unsigned status;
  };
  // Expected codes: 403 for missing rights or another enterprise, and 422 because done belongs to
  // b.env, not to other.
  for (const auto& r : {Refusal{"view only on the destination", &viewer, t.inbox, t.other, 403u},
                        Refusal{"column of another environment", &t.b.owner, t.done, t.other, 422u},
                        Refusal{"environment of another enterprise", &t.b.owner, foreign_column, foreign, 403u},
                        Refusal{"caller outside the enterprise", &stranger, foreign_column, foreign, 403u}}) {
    auto reply = move_to(server, *r.user, a, r.pipeline, r.env);
    EXPECT_EQ(reply.status, r.status) << r.what << ": " << reply.body;
  }
  // None of the refused moves changed the source column.
  EXPECT_EQ(column_titles(server, t.b.owner, t.todo), (Titles{"a", "b", "c"}));

  // The acting listener hears both boards and its socket goes with the move, so it must receive
  // neither of the move's events.
  Listener source(server, {t.b.env.channel()}), destination(server, {t.other.channel()}),
      acting(server, {t.b.env.channel(), t.other.channel()});
  auto reply = move_to(server, t.member, a, t.inbox, t.other, acting.socket);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(reply.json()["card"]["pipeline_id"], t.inbox);
  EXPECT_EQ(column_titles(server, t.b.owner, t.todo), (Titles{"b", "c"}));
  // The moved card lands at the top of inbox, ahead of the existing x.
  EXPECT_EQ(column_titles(server, t.b.owner, t.inbox), (Titles{"a", "x"}));
  EXPECT_TRUE(keyed(stored_positions(server, t.todo), 2));
  EXPECT_TRUE(keyed(stored_positions(server, t.inbox), 2));

  auto left = source.ws.next();
  EXPECT_EQ(left["event"], "card.deleted");
  EXPECT_EQ(left["data"]["card_id"], a.id);
  EXPECT_EQ(left["data"]["pipeline_id"], t.todo);
  EXPECT_TRUE(left["data"]["parent_card_id"].is_null());
  // The destination sees a creation marked top, followed by a history entry.
  auto arrived = destination.ws.next();
  EXPECT_EQ(arrived["event"], "card.created");
  EXPECT_EQ(arrived["data"]["pipeline_id"], t.inbox);
  EXPECT_EQ(arrived["data"]["top"], true);
  EXPECT_EQ(arrived["data"]["card"]["title"], "a");
  EXPECT_EQ(destination.ws.next()["event"], "card.history_appended");
  // The acting window's next frame is a later change by someone else: it never got its own move.
  ASSERT_EQ(send(server, Verb::put, "/api/card/" + std::to_string(a.id), Json{{"title", "A"}}, t.b.owner.auth()).status,
            200u);
  EXPECT_EQ(acting.ws.next()["event"], "card.updated");
}

// Under another task: never under itself or one of its subtasks; done, the card leaves its
// board (card.deleted there) and its new parent's board hears about the child.
TEST(MoveUnderTask, RefusesCyclesAndLeavesTheBoard) {
  TestServer server;
  auto t = make_two_boards(server);
  auto parent = make_card(server, t.b.env, t.todo, t.b.owner, "parent");
  auto child = make_card(server, t.b.env, t.todo, t.b.owner, "child");
  auto grandchild = make_card(server, t.b.env, t.todo, t.b.owner, "grandchild");
  auto target = make_card(server, t.other, t.inbox, t.b.owner, "target");
  // Json parent ids let the refusal table pass negative and unknown ids. pipeline_id is null
  // because the card goes under a task, not into a column.
  auto under = [&](const TestCard& card, Json parent_id) {
    return send(server, Verb::put, "/api/task/move-subtask/" + std::to_string(card.id),
                Json{{"pipeline_id", nullptr}, {"parent_card_id", parent_id}}, t.member.auth());
  };
  // These two calls build the chain parent, child, grandchild that the cycle checks rely on.
  ASSERT_EQ(under(child, parent.id).status, 200u);
  ASSERT_EQ(under(grandchild, child.id).status, 200u);
  struct Refusal {
    const char* what;
    TestCard card;
    Json parent;
  };
  // All five cases must be refused with 422, whether the parent would be the card itself, one of
  // its descendants, or an id that does not exist.
  for (const auto& r : {Refusal{"under itself", parent, parent.id}, Refusal{"under its child", parent, child.id},
                        Refusal{"under its grandchild", parent, grandchild.id}, Refusal{"a negative id", parent, -5},
                        Refusal{"an unknown task", parent, 99999}}) {
    auto reply = under(r.card, r.parent);
    EXPECT_EQ(reply.status, 422u) << r.what << ": " << reply.body;
  }
  // Child and grandchild left the column when they became subtasks, so only parent remains.
  EXPECT_EQ(column_titles(server, t.b.owner, t.todo), (Titles{"parent"}));

  Listener source(server, {t.b.env.channel()}), destination(server, {t.other.channel()});
  // The target lies in the other environment, so its board is the one told about the new child.
  auto reply = under(parent, target.id);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(reply.json()["card"]["parent_card_id"], target.id);
  EXPECT_TRUE(column_titles(server, t.b.owner, t.todo).empty());
  // The column keeps no stored positions once its last card has left.
  EXPECT_TRUE(stored_positions(server, t.todo).empty());
  auto left = source.ws.next();
  EXPECT_EQ(left["event"], "card.deleted");
  EXPECT_EQ(left["data"]["card_id"], parent.id);
  EXPECT_TRUE(left["data"]["parent_card_id"].is_null());
  auto child_event = destination.ws.next();
  EXPECT_EQ(child_event["event"], "card.created");
  EXPECT_EQ(child_event["data"]["card"]["parent_card_id"], target.id);

  // A subtask moved to an environment leaves its parent and lands on the board.
  auto back = move_to(server, t.member, grandchild, t.done, t.b.env, {}, "/api/subtask/move-environment");
  ASSERT_EQ(back.status, 200u) << back.body;
  EXPECT_TRUE(back.json()["card"]["parent_card_id"].is_null());
  EXPECT_EQ(column_titles(server, t.b.owner, t.done), (Titles{"grandchild"}));
}

// A private card's events (creation, update, history) reach only the people who may see it,
// on their own channels; the shared channel never carries it.
TEST(PrivateCards, EventsReachOnlyAllowedUsers) {
  TestServer server;
  auto t = make_two_boards(server);
  auto outsider = make_user(server, "outsider");
  add_member(server, t.b.acme, outsider, "member");  // may view the public environment
  // The outsider's own channel and the shared channel are both watched, so a leak on either would
  // show up before the public card.
  Listener shared(server, {t.b.env.channel(), user_channel(outsider)});
  Listener creator(server, {user_channel(t.member)});

  // user_id in the body names the outsider. The test expects it to be ignored in favour of the
  // token's user.
  auto created = send(server, Verb::post, "/api/card",
                      Json{{"title", "secret plan"},
                           {"environment_id", t.b.env.id},
                           {"pipeline_id", t.todo},
                           {"private", true},
                           {"user_id", outsider.id}},
                      t.member.auth());
  ASSERT_EQ(created.status, 201u) << created.body;
  EXPECT_EQ(created.json()["card"]["user_id"], t.member.id);  // the token's user, not the body's
  const auto secret = created.json()["card_id"].get<std::int64_t>();
  // The creator receives the creation on the per-user channel, flagged as restricted.
  auto mine = creator.ws.next();
  EXPECT_EQ(mine["event"], "card.created");
  EXPECT_EQ(mine["channel"], user_channel(t.member));
  EXPECT_EQ(mine["data"]["visibility"]["restricted"], true);
  ASSERT_EQ(
      send(server, Verb::put, "/api/card/" + std::to_string(secret), Json{{"title", "still secret"}}, t.member.auth())
          .status,
      200u);
  // An update to the private card sends card.updated and then the history entry, both on the
  // creator's channel.
  EXPECT_EQ(creator.ws.next()["event"], "card.updated");
  auto history = creator.ws.next();
  EXPECT_EQ(history["event"], "card.history_appended");
  EXPECT_EQ(history["data"]["entry"]["params"]["new_value"], "still secret");

  // The outsider's next frame is the public card created afterwards.
  ASSERT_EQ(send(server, Verb::post, "/api/card",
                 Json{{"title", "public"}, {"environment_id", t.b.env.id}, {"pipeline_id", t.todo}}, t.member.auth())
                .status,
            201u);
  // The first frame the outsider gets on either channel is the public card, so no event for the
  // private card arrived before it.
  auto next = shared.ws.next();
  EXPECT_EQ(next["event"], "card.created");
  EXPECT_EQ(next["data"]["card"]["title"], "public");
  EXPECT_EQ(column_titles(server, outsider, t.todo), (Titles{"public"}));

  // A private task without environment: the token's user creates it for an assignee of the enterprise.
  struct Case {
    const char* what;
    Json body;
    unsigned status;
  };
  // Expected codes: 422 for an assignee outside the enterprise or an unknown role, 403 for an
  // enterprise the caller is not in, and 201 for the valid request.
  for (const auto& c :
       {Case{"assignee outside the enterprise",
             Json{{"title", "x"}, {"enterprise_id", t.b.acme.id}, {"user_id", 424242}}, 422u},
        Case{"unknown role",
             Json{{"title", "x"}, {"enterprise_id", t.b.acme.id}, {"user_id", outsider.id}, {"role", "owner"}}, 422u},
        Case{"another enterprise", Json{{"title", "x"}, {"enterprise_id", 999}}, 403u},
        Case{"made",
             Json{{"title", "mine"},
                  {"enterprise_id", t.b.acme.id},
                  {"user_id", outsider.id},
                  {"role", "comment"},
                  {"date", "2026-12-20"}},
             201u}}) {
    auto reply = send(server, Verb::post, "/api/card/create-private-card", c.body, t.member.auth());
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    // Refused cases have no card to inspect.
    if (c.status != 201u) continue;
    const auto card = reply.json()["card"];
    EXPECT_EQ(card["private"], true);
    EXPECT_EQ(card["user_id"], t.member.id);
    // The card is expected without a date_conclusion even though the body sent a date.
    EXPECT_TRUE(card["date_conclusion"].is_null());
    EXPECT_EQ(card["responsable"][0]["user_id"], outsider.id);
    EXPECT_EQ(card["responsable"][0]["role"], "comment");
  }
}

// History: a changed field appends one entry (an unchanged one none) with the entry shape the
// board reads; a label change on many cards is one batch event, private cards apart.
TEST(CardEvents, HistoryAndBatchUpdates) {
  TestServer server;
  auto t = make_two_boards(server);
  auto card = make_card(server, t.b.env, t.todo, t.b.owner, "draft");
  auto other = make_card(server, t.b.env, t.todo, t.b.owner, "other");
  // The last argument creates this card as private. The batch check below relies on that.
  auto secret = make_card(server, t.b.env, t.todo, t.b.owner, "secret", true);
  Listener board(server, {t.b.env.channel()});
  // Title and priority change in this request, but priority was already empty. Only the title
  // should produce a history entry.
  ASSERT_EQ(send(server, Verb::put, "/api/card/" + std::to_string(card.id),
                 Json{{"title", "final"}, {"priority", ""}, {"user_id", t.member.id}}, t.b.owner.auth())
                .status,
            200u);
  EXPECT_EQ(board.ws.next()["event"], "card.updated");
  auto appended = board.ws.next();
  EXPECT_EQ(appended["event"], "card.history_appended");
  EXPECT_EQ(appended["data"]["card_id"], card.id);
  EXPECT_EQ(appended["data"]["card_uuid"], card.uuid);
  const auto entry = appended["data"]["entry"];
  EXPECT_EQ(entry["type"], "update");
  EXPECT_EQ(entry["user_id"], t.b.owner.id);
  EXPECT_EQ(entry["user"]["id"], t.b.owner.id);
  EXPECT_EQ(entry["params"]["field"], "title");
  EXPECT_EQ(entry["params"]["old_value"], "draft");
  EXPECT_EQ(entry["params"]["new_value"], "final");
  // The entry carries its id under both keys, and the two must match.
  EXPECT_EQ(entry["id"], entry["history_id"]);
  auto history = send(server, Verb::get, "/api/card/" + card.uuid + "/history", nullptr, t.member.auth());
  ASSERT_EQ(history.status, 200u) << history.body;
  // Exactly one history entry exists, and it is the one the push event carried.
  ASSERT_EQ(history.json()["data"].size(), 1u);  // priority was already empty: no entry
  EXPECT_EQ(history.json()["data"][0]["id"], entry["id"]);

  // A label worn by three cards, one of them private.
  auto label = send(server, Verb::post, "/api/label-card",
                    Json{{"name", "bug"}, {"color", "#ff0000"}, {"environment_id", t.b.env.id}}, t.b.owner.auth());
  const auto label_id = label.json()["label"]["id"].get<std::int64_t>();
  // The label is attached to all three cards, including the private one.
  for (const auto& c : {card, other, secret})
    ASSERT_EQ(send(server, Verb::post, "/api/label-card-active", Json{{"label_card_id", label_id}, {"card_id", c.id}},
                   t.b.owner.auth())
                  .status,
              200u);
  // This listener is opened after the label was attached, so its first frame belongs to the
  // rename.
  Listener fresh(server, {t.b.env.channel()});
  auto renamed = send(server, Verb::put, "/api/label-card/" + std::to_string(label_id), Json{{"name", "defect"}},
                      t.b.owner.auth());
  ASSERT_EQ(renamed.status, 200u) << renamed.body;
  auto batch = fresh.ws.next();
  EXPECT_EQ(batch["event"], "cards.batch-updated");
  // The batch holds two updates, card and other, in that order. The private card's update does not
  // appear.
  ASSERT_EQ(batch["data"]["updates"].size(), 2u);  // the private card is not on the shared channel
  EXPECT_EQ(batch["data"]["updates"][0]["card_id"], card.id);
  EXPECT_EQ(batch["data"]["updates"][0]["label_cards_active"][0]["label_card"]["name"], "defect");
  ASSERT_EQ(
      send(server, Verb::delete_, "/api/label-card/" + std::to_string(label_id), nullptr, t.b.owner.auth()).status,
      200u);
  // Deleting the label sends another batch in which the affected cards have empty label lists.
  auto removed = fresh.ws.next();
  EXPECT_EQ(removed["event"], "cards.batch-updated");
  EXPECT_TRUE(removed["data"]["updates"][1]["label_cards_active"].empty());
  // Once deleted, the label can no longer be renamed.
  EXPECT_EQ(
      send(server, Verb::put, "/api/label-card/" + std::to_string(label_id), Json{{"name", "x"}}, t.b.owner.auth())
          .status,
      404u);
}

// Clearing runs in the background: the answer comes first; success is environment.updated
// with the cards in the trash, failure is environment.clear-failed with nothing changed.
TEST(EnvironmentClear, BackgroundClearAndItsFailure) {
  TestServer server;
  auto t = make_two_boards(server);
  make_card(server, t.b.env, t.todo, t.b.owner, "one");
  auto shared = make_card(server, t.b.env, t.done, t.b.owner, "shared");
  // Adds a second placement for the shared card, directly in the database, so that the card also
  // lives in the other environment's inbox.
  server.db().with([&](db::Connection& db) {
    return db.exec("INSERT INTO card_pivots (card_id, environment_id, pipeline_id, sort_card) VALUES (?, ?, ?, 1)",
                   {shared.id, t.other.id, t.inbox});
  });
  const auto clear = "/api/environment/" + std::to_string(t.b.env.id) + "/clear";
  // Edit rights are not enough to clear, and an unknown value in "only" is refused with 422.
  EXPECT_EQ(send(server, Verb::delete_, clear, nullptr, t.member.auth()).status, 403u);  // edit is not enough
  EXPECT_EQ(send(server, Verb::delete_, clear, Json{{"only", {"everything"}}}, t.b.owner.auth()).status, 422u);

  // Held until the answer is in, so that the answer is seen to come before the work.
  std::mutex mutex;
  std::condition_variable cv;
  bool go = false;
  // Resets the clear hook when the test leaves its scope, including on an early return from a
  // failed ASSERT.
  struct Unhook {
    ~Unhook() { modules::workspace::set_clear_hook(nullptr); }
  } unhook;
  // The background clear blocks here until go is set. The 202 answer is therefore observed before
  // any clearing work runs.
  modules::workspace::set_clear_hook([&](std::int64_t) {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return go; });
  });
  Listener board(server, {t.b.env.channel()});
  // This clear, limited to pipelines, is expected to fail in the background.
  auto failing = send(server, Verb::delete_, clear, Json{{"only", {"pipelines"}}}, t.b.owner.auth());
  EXPECT_EQ(failing.status, 202u) << failing.body;
  {
    // go is set under the mutex before the notify, so the waiting hook's predicate sees it and
    // cannot miss the wake-up.
    std::lock_guard lock(mutex);
    go = true;
  }
  cv.notify_all();
  auto failed = board.ws.next();
  EXPECT_EQ(failed["event"], "environment.clear-failed");
  EXPECT_EQ(failed["data"]["environment_id"], t.b.env.id);
  // The failure left the board unchanged.
  EXPECT_EQ(column_titles(server, t.b.owner, t.todo), (Titles{"one"}));

  // The hook is still installed, but go stays true, so this full clear passes straight through it.
  auto done = send(server, Verb::delete_, clear, nullptr, t.b.owner.auth());
  EXPECT_EQ(done.status, 202u);
  auto cleared = board.ws.next();
  EXPECT_EQ(cleared["event"], "environment.updated");
  EXPECT_EQ(cleared["data"]["change"], "cleared");
  auto pipelines = send(server, Verb::get, "/api/pipeline/" + std::to_string(t.b.env.id), nullptr, t.b.owner.auth());
  // After a full clear, the environment has no pipelines left.
  EXPECT_TRUE(pipelines.json()["pipelines"].empty());
  // The card placed elsewhere too lives on there; the other went to the trash.
  EXPECT_EQ(column_titles(server, t.b.owner, t.inbox), (Titles{"shared"}));
  // Counts soft-deleted cards. Only "one" went to the trash, because "shared" survives through its
  // placement in inbox.
  auto trashed = server.db().with([&](db::Connection& db) {
    return db.query_one("SELECT COUNT(*) AS n FROM cards WHERE deleted_at IS NOT NULL")->integer("n");
  });
  EXPECT_EQ(trashed, 1);
}

}  // namespace
}  // namespace kvor::testing
