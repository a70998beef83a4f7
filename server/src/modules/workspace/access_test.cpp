/*
 * Checks environment access end to end, through HTTP requests and websocket subscriptions on a
 * test server. `make_world` builds the enterprise Acme with a public board and a private "Secret"
 * environment, members at each level, and a stranger who owns another enterprise. The tests cover
 * 401 without a token, which levels may read or write each endpoint, 404/422/403 for private,
 * unknown and malformed ids, private cards in pages and broadcasts, the events sent when someone
 * is assigned or unassigned, per-user column visibility, and the creator being taken from the
 * token.
 */
#include <gtest/gtest.h>

#include "testing/workspace.hpp"
#include "testing/ws_client.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

// Acme with a public board and a private one; people at every access level, and a stranger
// who owns another enterprise.
struct World {
  // The owner creates Acme and the stranger creates Other; the others join Acme below.
  TestUser owner, admin, lead, editor, viewer, member, stranger;
  TestEnterprise acme, other;
  TestEnvironment board, secret;
  // Pipeline ids of the board's two columns, set by `make_pipeline`.
  std::int64_t todo = 0, done = 0;
  TestCard card;
};

World make_world(TestServer& server) {
  // Members are initialised in declaration order: the seven users first, then the enterprises,
  // environments, pipeline ids and card, which the steps below set.
  World w{make_user(server, "owner"),
          make_user(server, "admin"),
          make_user(server, "lead"),
          make_user(server, "editor"),
          make_user(server, "viewer"),
          make_user(server, "member"),
          make_user(server, "stranger"),
          {},
          {},
          {},
          {},
          0,
          0,
          {}};
  w.acme = make_enterprise(server, w.owner, "Acme");
  w.other = make_enterprise(server, w.stranger, "Other");
  add_member(server, w.acme, w.admin, "admin");
  // These four are plain members; their levels on the board come only from the grants below, and
  // none of them is listed on Secret.
  for (const auto* user : {&w.lead, &w.editor, &w.viewer, &w.member}) add_member(server, w.acme, *user, "member");
  w.board = make_environment(server, w.acme, w.owner, "Board");
  // Nobody is granted on Secret, so only Acme's owner and admin reach it, through their enterprise
  // role.
  w.secret = make_environment(server, w.acme, w.owner, "Secret", "private");
  grant(server, w.board, w.lead, "complete_access");
  grant(server, w.board, w.editor, "edit");
  grant(server, w.board, w.viewer, "view");
  w.todo = make_pipeline(server, w.board, "To do");
  w.done = make_pipeline(server, w.board, "Done");
  // A non-private card by the owner in "To do"; several cases below target it.
  w.card = make_card(server, w.board, w.todo, w.owner, "First");
  return w;
}

TEST(WorkspaceAccess, EveryEndpointNeedsAToken) {
  TestServer server;
  auto w = make_world(server);
  const auto e = std::to_string(w.board.id);
  // Every request goes without an Authorization header, so each must be 401 before any level is
  // checked; each sends an empty JSON object as its body.
  for (const auto& [verb, target] : std::vector<std::pair<Verb, std::string>>{
           {Verb::get, "/api/environment/" + w.board.uuid + "/uuid"},
           {Verb::get, "/api/environment/" + e + "/board"},
           {Verb::get, "/api/environment/user?enterprise_id=" + std::to_string(w.acme.id)},
           {Verb::get, "/api/pipeline/cards/" + std::to_string(w.todo)},
           {Verb::put, "/api/card/order"},
           {Verb::post, "/api/card"},
           {Verb::delete_, "/api/card/" + std::to_string(w.card.id)},
           {Verb::post, "/api/pipeline"},
           {Verb::delete_, "/api/pipeline/" + std::to_string(w.done)},
           {Verb::put, "/api/environment/" + w.board.uuid + "/field-visibility"},
       })
    EXPECT_EQ(send(server, verb, target, Json::object()).status, 401u) << target;
}

// The write endpoints by the level they need: view < edit (cards) < complete_access
// (columns and field visibility). Enterprise owners and admins hold every right; a member
// not listed on a public board only views it; a stranger is refused everything.
TEST(WorkspaceAccess, LevelsDecideWhoMayReadAndWrite) {
  TestServer server;
  auto w = make_world(server);
  const auto e = std::to_string(w.board.id);
  // `needed` is compared with each caller's rank; `success` is 201 for creations and 200
  // otherwise.
  struct Case {
    Verb verb;
    std::string target;
    Json body;
    int needed;  // 0 view, 2 edit, 3 complete_access
    unsigned success;
  };
  // Cases run in order on one server, and each runs for every caller, so later cases see earlier
  // effects: the card moved to Done, the renamed column, the cards created by each permitted
  // caller.
  const std::vector<Case> cases{
      {Verb::get, "/api/environment/" + w.board.uuid + "/uuid", nullptr, 0, 200},
      {Verb::get, "/api/environment/" + e + "/board", nullptr, 0, 200},
      {Verb::get, "/api/pipeline/cards/" + std::to_string(w.todo), nullptr, 0, 200},
      {Verb::get, "/api/pipeline/" + e, nullptr, 0, 200},
      {Verb::get, "/api/card/" + w.card.uuid, nullptr, 0, 200},
      {Verb::get, "/api/inputs/" + e, nullptr, 0, 200},
      {Verb::post, "/api/broadcasting/auth", Json{{"socket_id", "1.2"}, {"channel_name", w.board.channel()}}, 0, 200},
      {Verb::put, "/api/card/order",
       Json{{"pipeline_id", w.done}, {"to_position", 0}, {"card_pivots_id", w.card.pivot_id}}, 2, 200},
      {Verb::put, "/api/card/" + std::to_string(w.card.id), Json{{"title", "Renamed"}}, 2, 200},
      {Verb::post, "/api/card", Json{{"title", "New"}, {"environment_id", w.board.id}, {"pipeline_id", w.todo}}, 2,
       201},
      {Verb::post, "/api/responsablecard", Json{{"card_id", w.card.id}, {"user_id", w.viewer.id}}, 2, 200},
      {Verb::post, "/api/pipeline", Json{{"name", "Col"}, {"environment_id", w.board.id}, {"color", "#112233"}}, 3,
       201},
      {Verb::put, "/api/pipeline/" + std::to_string(w.todo), Json{{"name", "Todo"}, {"photo", "🔥"}}, 3, 200},
      {Verb::put, "/api/pipeline/hide/" + std::to_string(w.done), Json{{"hide", 0}}, 3, 200},
      {Verb::post, "/api/pipeline/order/" + std::to_string(w.done), Json{{"sort", 0}}, 3, 200},
      {Verb::put, "/api/environment/" + w.board.uuid + "/field-visibility",
       Json{{"field", "priority"}, {"view_option", "CARD"}}, 3, 200},
  };
  // Ranks follow the Level numbers. Owner and admin get 4 from their enterprise role, lead 3 and
  // editor 2 from their grants. The viewer gets 0 from a view grant, and the member gets 0 from
  // the public-board rule with no grant at all.
  const std::vector<std::pair<const TestUser*, int>> callers{{&w.owner, 4},  {&w.admin, 4},  {&w.lead, 3},
                                                             {&w.editor, 2}, {&w.viewer, 0}, {&w.member, 0}};
  for (const auto& c : cases) {
    for (const auto& [user, rank] : callers) {
      auto reply = send(server, c.verb, c.target, c.body, user->auth());
      // For example, the editor (2) gets 200 on PUT /api/card/order (needs 2) but 403 on POST
      // /api/pipeline (needs 3).
      EXPECT_EQ(reply.status, rank >= c.needed ? c.success : 403u)
          << c.target << " rank " << rank << ": " << reply.body;
    }
    // The stranger is outside Acme, so every case is 403 whatever its level, and every refusal
    // carries a message string.
    auto refused = send(server, c.verb, c.target, c.body, w.stranger.auth());
    EXPECT_EQ(refused.status, 403u) << c.target << ": " << refused.body;
    EXPECT_TRUE(refused.json()["message"].is_string());
  }
  // Each caller's level comes back with the environment.
  for (const auto& [user, level] : std::vector<std::pair<const TestUser*, std::string>>{{&w.owner, "owner"},
                                                                                        {&w.admin, "owner"},
                                                                                        {&w.lead, "complete_access"},
                                                                                        {&w.editor, "edit"},
                                                                                        {&w.member, "view"}})
    EXPECT_EQ(server.get("/api/environment/" + w.board.uuid + "/uuid", user->auth())
                  .json()["environment"]["user_permission"]["role_environment"],
              level);
}

TEST(WorkspaceAccess, PrivateEnvironmentsUnknownAndMalformedIds) {
  TestServer server;
  auto w = make_world(server);
  struct Case {
    const TestUser* user;
    std::string target;
    unsigned status;
  };
  // Owner and admin open Secret through their enterprise role; the member is refused by uuid and
  // by id. A well-formed unknown uuid is 404. A uuid one character short, an encoded path,
  // SQL-like text, "temp-123", "0" and "-1" are all 422. A well-formed unknown id, 999999, is 404.
  for (const auto& c : std::vector<Case>{
           {&w.owner, "/api/environment/" + w.secret.uuid + "/uuid", 200},
           {&w.admin, "/api/environment/" + w.secret.uuid + "/uuid", 200},
           {&w.member, "/api/environment/" + w.secret.uuid + "/uuid", 403},
           {&w.member, "/api/environment/" + std::to_string(w.secret.id) + "/board", 403},
           {&w.owner, "/api/environment/6f1c2a9e-3b4d-4c5e-8f60-718293a4b5c6/uuid", 404},
           {&w.owner, "/api/environment/not-a-uuid/uuid", 422},
           {&w.owner, "/api/environment/6f1c2a9e-3b4d-4c5e-8f60-718293a4b5c/uuid", 422},
           {&w.owner, "/api/environment/..%2F..%2Fenterprise%2Fuser/uuid", 422},
           {&w.owner, "/api/environment/1%20OR%201=1/board", 422},
           {&w.owner, "/api/card/temp-123", 422},
           {&w.owner, "/api/card/0", 422},
           {&w.owner, "/api/pipeline/cards/-1", 422},
           {&w.owner, "/api/pipeline/cards/999999", 404},
       }) {
    auto reply = server.get(c.target, c.user->auth());
    EXPECT_EQ(reply.status, c.status) << c.target << ": " << reply.body;
    // Every refusal, whatever its status, carries a message string.
    if (reply.status >= 400) {
      EXPECT_TRUE(reply.json()["message"].is_string()) << c.target;
    }
  }
  // The environment channel follows the same rule, and must name the environment's own enterprise.
  auto auth = [&](const TestUser& user, const std::string& channel) {
    return send(server, Verb::post, "/api/broadcasting/auth", Json{{"socket_id", "1.2"}, {"channel_name", channel}},
                user.auth())
        .status;
  };
  EXPECT_EQ(auth(w.member, w.secret.channel()), 403u);
  EXPECT_EQ(auth(w.admin, w.secret.channel()), 200u);
  // The stranger names their own enterprise with Acme's board id and is still refused.
  EXPECT_EQ(auth(w.stranger,
                 "private-enterprise." + std::to_string(w.other.id) + ".environment." + std::to_string(w.board.id)),
            403u);
}

// A private card is seen by its creator, its assignees and the board's managers only: not in
// pages, not by id, and its events never reach the shared channel.
TEST(WorkspaceAccess, PrivateCardsStayWithTheAllowedPeople) {
  TestServer server;
  auto w = make_world(server);
  // A private card by the owner with the editor as assignee; the lead is neither, so the lead sees
  // it only through complete_access.
  auto hidden = make_card(server, w.board, w.todo, w.owner, "Hidden", true);
  assign(server, hidden, w.editor);
  // True when "Hidden" is among the titles the user gets for the "To do" column.
  auto sees = [&](const TestUser& user) {
    auto titles = column_titles(server, user, w.todo);
    return std::find(titles.begin(), titles.end(), "Hidden") != titles.end();
  };
  EXPECT_TRUE(sees(w.owner));
  EXPECT_TRUE(sees(w.editor));  // assignee
  EXPECT_TRUE(sees(w.lead));    // complete_access
  // Neither the viewer nor the member is creator, assignee or at complete_access.
  EXPECT_FALSE(sees(w.viewer));
  EXPECT_FALSE(sees(w.member));
  // The viewer gets 404 for the hidden card by uuid, the same as for an unknown card.
  EXPECT_EQ(server.get("/api/card/" + hidden.uuid, w.viewer.auth()).status, 404u);
  auto board = server.get("/api/environment/" + std::to_string(w.board.id) + "/board", w.viewer.auth()).json();
  // The page total counts only cards the caller may see, so it is 1 while the column holds two.
  EXPECT_EQ(board["pipelines"][0]["cards"]["total"], 1);  // only "First"
  EXPECT_EQ(board["pipelines"][0]["cards"]["data"].dump().find("Hidden"), std::string::npos);

  // The viewer listens on the environment channel, the assignee on their user channel.
  WsClient viewer(server.port(), "/app/kvor-local?protocol=7"), assignee(server.port(), "/app/kvor-local?protocol=7");
  // `established` yields the socket id. The broadcasting auth for that socket and channel must be
  // 200, and its `auth` value is what `subscribe` sends.
  auto subscribe = [&](WsClient& client, const TestUser& user, const std::string& channel) {
    const auto socket = client.established();
    auto reply = send(server, Verb::post, "/api/broadcasting/auth",
                      Json{{"socket_id", socket}, {"channel_name", channel}}, user.auth());
    ASSERT_EQ(reply.status, 200u) << reply.body;
    client.subscribe(channel, reply.json()["auth"].get<std::string>());
  };
  subscribe(viewer, w.viewer, w.board.channel());
  subscribe(assignee, w.editor, "private-user." + std::to_string(w.editor.id));

  // A private card assigned to the editor, then a public one; both are created by the owner.
  auto created = send(server, Verb::post, "/api/card",
                      Json{{"title", "Secret plan"},
                           {"environment_id", w.board.id},
                           {"pipeline_id", w.todo},
                           {"private", true},
                           {"responsables", {w.editor.id}}},
                      w.owner.auth());
  ASSERT_EQ(created.status, 201u) << created.body;
  ASSERT_EQ(
      send(server, Verb::post, "/api/card",
           Json{{"title", "Public note"}, {"environment_id", w.board.id}, {"pipeline_id", w.todo}}, w.owner.auth())
          .status,
      201u);
  auto to_assignee = assignee.next();
  EXPECT_EQ(to_assignee["event"], "card.created");
  EXPECT_EQ(to_assignee["data"]["card"]["title"], "Secret plan");
  // The assignee hears of the private card on their own user channel, marked restricted.
  EXPECT_EQ(to_assignee["data"]["visibility"]["restricted"], true);
  // Frames arrive in order: the viewer's first card event is the public one.
  auto to_viewer = viewer.next();
  EXPECT_EQ(to_viewer["event"], "card.created");
  EXPECT_EQ(to_viewer["data"]["card"]["title"], "Public note");
  // The whole frame is searched, so the private title must appear in no field of the viewer's
  // event.
  EXPECT_EQ(to_viewer.dump().find("Secret plan"), std::string::npos);
}

// Assigning someone to a private card shows it to them (card.created on their user channel);
// unassigning takes it away again (card.deleted), and their pages follow.
TEST(WorkspaceAccess, AssigningAPrivateCardOpensAndClosesItForThatPerson) {
  TestServer server;
  auto w = make_world(server);
  // The member holds only view on the board through the public rule and is not assigned to this
  // private card, so it is hidden from them at first.
  auto hidden = make_card(server, w.board, w.todo, w.owner, "Hidden", true);
  WsClient member(server.port(), "/app/kvor-local?protocol=7");
  const auto socket = member.established();
  const auto channel = "private-user." + std::to_string(w.member.id);
  auto reply = send(server, Verb::post, "/api/broadcasting/auth",
                    Json{{"socket_id", socket}, {"channel_name", channel}}, w.member.auth());
  ASSERT_EQ(reply.status, 200u);
  member.subscribe(channel, reply.json()["auth"].get<std::string>());

  ASSERT_EQ(send(server, Verb::post, "/api/responsablecard", Json{{"card_id", hidden.id}, {"user_id", w.member.id}},
                 w.owner.auth())
                .status,
            200u);
  // `next` reads frames in arrival order, so the server must send card.updated, then card.created,
  // then card.history_appended; a change in that order breaks these checks.
  auto shown = member.next();
  EXPECT_EQ(shown["event"], "card.updated");  // the card's allowed people, now including this member
  shown = member.next();
  EXPECT_EQ(shown["event"], "card.created");
  EXPECT_EQ(shown["data"]["card"]["title"], "Hidden");
  EXPECT_EQ(shown["data"]["pipeline_id"], w.todo);
  EXPECT_EQ(column_titles(server, w.member, w.todo), (std::vector<std::string>{"First", "Hidden"}));
  EXPECT_EQ(member.next()["event"], "card.history_appended");  // the assignment, in the card's history

  // Unassigning through the responsablecard delete route must close the card for the member again.
  ASSERT_EQ(send(server, Verb::delete_,
                 "/api/responsablecard/" + std::to_string(hidden.id) + "/user/" + std::to_string(w.member.id), nullptr,
                 w.owner.auth())
                .status,
            200u);
  auto gone = member.next();
  EXPECT_EQ(gone["event"], "card.deleted");
  EXPECT_EQ(gone["data"]["card_id"], hidden.id);
  // The removal names only the card id and carries no card body.
  EXPECT_FALSE(gone["data"].contains("card"));
  EXPECT_EQ(column_titles(server, w.member, w.todo), (std::vector<std::string>{"First"}));
}

// The card-field visibility map is kept per user and environment; the environment comes
// from environment_id or the X-Environment-Id hint and is checked like any other.
TEST(WorkspaceAccess, ColumnVisibilityPreferencesArePerUser) {
  TestServer server;
  auto w = make_world(server);
  const std::string target = "/api/environment/preferences/column-visibility";
  auto with_hint = [&](const TestUser& user, const std::string& environment) {
    auto headers = user.auth();
    headers["X-Environment-Id"] = environment;
    return headers;
  };
  // The editor saves through the X-Environment-Id hint given as a uuid; the read by
  // `environment_id` as a numeric id must find the same map.
  auto saved = request(server.port(), Verb::patch, target, Json{{"column_visibility", {{"input_3", false}}}}.dump(),
                       with_hint(w.editor, w.board.uuid));
  ASSERT_EQ(saved.status, 200u) << saved.body;
  EXPECT_EQ(
      server.get(target + "?environment_id=" + std::to_string(w.board.id), w.editor.auth()).json()["data"]["data"],
      (Json{{"input_3", false}}));
  // The viewer reads the same board and gets an empty object, so the map is not shared between
  // users.
  EXPECT_EQ(server.get(target, with_hint(w.viewer, std::to_string(w.board.id))).json()["data"]["data"], Json::object());
  // The hint is checked like any other environment reference: the member on private Secret and the
  // stranger on Acme's board are both refused.
  EXPECT_EQ(server.get(target, with_hint(w.member, w.secret.uuid)).status, 403u);
  EXPECT_EQ(server.get(target, with_hint(w.stranger, w.board.uuid)).status, 403u);
  // With neither `environment_id` nor the hint there is no environment, and the answer is 422.
  EXPECT_EQ(server.get(target, w.editor.auth()).status, 422u);
  // A visibility value that is not a boolean is rejected with 422.
  EXPECT_EQ(request(server.port(), Verb::patch, target, Json{{"column_visibility", {{"input_3", "yes"}}}}.dump(),
                    with_hint(w.editor, w.board.uuid))
                .status,
            422u);
}

// The creator is whoever is signed in; a user_id in a body changes nothing about it.
TEST(WorkspaceAccess, TheCreatorComesFromTheToken) {
  TestServer server;
  auto w = make_world(server);
  // The editor sends the owner's id as `user_id` and a completion date; the card must record the
  // editor and no completion date.
  auto created = send(server, Verb::post, "/api/card",
                      Json{{"title", "Mine"},
                           {"environment_id", w.board.id},
                           {"pipeline_id", w.todo},
                           {"user_id", w.owner.id},
                           {"date_conclusion", "2026-01-01 00:00:00"}},
                      w.editor.auth());
  ASSERT_EQ(created.status, 201u) << created.body;
  const auto card = created.json()["card"];
  EXPECT_EQ(card["user_id"], w.editor.id);
  EXPECT_TRUE(card["date_conclusion"].is_null());  // a new card is never born completed
  // The lead, at complete_access, edits the card and sends their own id; the title changes but the
  // creator stays the editor.
  auto edited = send(server, Verb::put, "/api/card/" + std::to_string(card["id"].get<std::int64_t>()),
                     Json{{"title", "Still mine"}, {"user_id", w.lead.id}}, w.lead.auth());
  ASSERT_EQ(edited.status, 200u) << edited.body;
  EXPECT_EQ(edited.json()["card"]["user_id"], w.editor.id);
  EXPECT_EQ(edited.json()["card"]["title"], "Still mine");
}

}  // namespace
}  // namespace kvor::testing
