/*
 * Integration tests that drive the workspace HTTP routes through a TestServer and check that
 * writes naming ids the caller may not combine are refused without changing any row. snapshot
 * dumps every listed workspace table as text before and after a batch of requests, so a single
 * string comparison covers all of them. The owner first builds the records to aim at (labels,
 * select and relation fields, a label link, field content, an assignment, a hidden-input switch),
 * then each Case replays one request as the member or owner. The first test ends with writes to
 * the member's own board that must still succeed, so the refusals cannot come from the routes
 * refusing everything.
 */
#include <gtest/gtest.h>

#include "testing/workspace.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

/// Every row of the workspace tables, as text: equal before and after means nothing changed.
std::string snapshot(TestServer& server) {
  // The whole dump is built inside one db().with call, and snapshot returns whatever that call
  // returns.
  return server.db().with([](db::Connection& db) {
    std::string out;
    // Only these tables are compared, so a new workspace table has to be added here before a write
    // to it can show up as a difference.
    for (const auto* table :
         {"environments", "environment_permissions", "environment_field_visibility", "user_environment_prefs",
          "view_pipeline_users", "hidden_input_null", "pipelines", "cards", "card_pivots", "card_history",
          "input_cards", "option_selects", "content_inputs", "label_cards", "label_card_active", "responsables"}) {
      // The table name goes before its rows, so moving the same row from one table to another
      // still changes the text.
      out += std::string{"\n"} + table + ":";
      // json_group_array(json_array(*)) folds a whole table into one JSON text, and ORDER BY rowid
      // makes equal contents always print the same way; the table name is spliced in only from the
      // fixed list above.
      for (const auto& row : db.query(std::string{"SELECT json_group_array(json_array(*)) AS rows FROM (SELECT * FROM "} +
                                      table + " ORDER BY rowid)"))
        out += row.text("rows");
    }
    return out;
  });
}

// Accepts 200 or 201 and reads body[key]["id"] when the reply wraps the record under key (label
// creation answers {"label": {...}}), else the top-level id; EXPECT rather than ASSERT lets the
// test go on after a bad status.
std::int64_t created_id(const Reply& reply, const char* key) {
  EXPECT_TRUE(reply.status == 200u || reply.status == 201u) << reply.body;
  const auto body = reply.json();
  return body.contains(key) ? body[key]["id"].get<std::int64_t>() : body["id"].get<std::int64_t>();
}

// Every workspace write that takes the id of a card, column, field, option, label or link,
// tried by someone who manages their own board with ids from a private board they cannot see
// (alone, or mixed with ids of their own board): refused with 403 or 404, and not one row of
// the database changes.
TEST(WorkspaceWriteAccess, IdsOfABoardTheCallerCannotSeeAreRefusedEverywhere) {
  TestServer server;
  auto b = make_board(server);
  auto member = make_user(server, "member");
  // The member joins the enterprise and gets complete_access on b.env only, so they manage their
  // own board but hold no grant on the private board created next by the owner.
  add_member(server, b.acme, member, "member");
  grant(server, b.env, member, "complete_access");
  const auto secret = make_environment(server, b.acme, b.owner, "Diretoria", "private");
  const auto todo = make_pipeline(server, b.env, "To do");
  const auto hidden_col = make_pipeline(server, secret, "Plans");
  const auto mine = make_card(server, b.env, todo, member, "mine");
  const auto other_mine = make_card(server, b.env, todo, member, "other mine");
  // The card on the private board; its id, uuid and pivot_id are the foreign ids the cases below
  // send.
  const auto theirs = make_card(server, secret, hidden_col, b.owner, "theirs");
  // Every setup request is sent as the owner, who can see both boards.
  const auto owner = b.owner.auth();

  const auto label = [&](const TestEnvironment& env) {
    return created_id(send(server, Verb::post, "/api/label-card",
                           Json{{"name", "L"}, {"color", "#ff0000"}, {"environment_id", env.id}}, owner),
                      "label");
  };
  // Creates a select field with options A and B on the given board and returns the field id with
  // the id of its first option.
  const auto select = [&](const TestEnvironment& env) {
    auto reply = send(server, Verb::post, "/api/environment/input",
                      Json{{"name", "Tipo"}, {"type", "select"}, {"environment_id", env.id}, {"options", {"A", "B"}}},
                      owner);
    EXPECT_EQ(reply.status, 201u) << reply.body;
    return std::pair{reply.json()["id"].get<std::int64_t>(), reply.json()["options"][0]["id"].get<std::int64_t>()};
  };
  const auto my_label = label(b.env), their_label = label(secret);
  const auto [my_input, my_option] = select(b.env);
  const auto [their_input, their_option] = select(secret);
  // A relation field on the member's board that points at that same board, so later cases can try
  // to repoint it at the private board or store the private card in it.
  auto relation = send(server, Verb::post, "/api/environment/input",
                       Json{{"name", "Rel"}, {"type", "relation"}, {"environment_id", b.env.id},
                            {"relation_environment_id", b.env.id}},
                       owner);
  ASSERT_EQ(relation.status, 201u) << relation.body;
  const auto my_relation = relation.json()["id"].get<std::int64_t>();
  // Links the private label to the private card, which gives the "remove their label link" case a
  // real row to aim at.
  auto link = send(server, Verb::post, "/api/label-card-active",
                   Json{{"label_card_id", their_label}, {"card_id", theirs.id}, {"active", true}}, owner);
  ASSERT_EQ(link.status, 200u) << link.body;
  const auto their_link = link.json()["label_card_active"]["id"].get<std::int64_t>();
  // Fills the private select field on the private card, and the next request assigns the owner to
  // that card, so the role and unassign cases have existing rows to change.
  ASSERT_EQ(send(server, Verb::put, "/api/inputs/add-content",
                 Json{{"card_id", theirs.id}, {"input_card_id", their_input}, {"option_select_id", their_option}}, owner)
                .status,
            200u);
  ASSERT_EQ(send(server, Verb::post, "/api/responsablecard", Json{{"user_id", b.owner.id}, {"card_id", theirs.id}}, owner)
                .status,
            200u);
  // Turns on the hidden-input switch of the private board; its id is the target of the "show empty
  // inputs" case.
  auto switch_on = send(server, Verb::post, "/api/hiddeninputnull", Json{{"environment_id", secret.id}}, owner);
  ASSERT_EQ(switch_on.status, 200u) << switch_on.body;
  const auto their_switch = switch_on.json()["id"].get<std::int64_t>();

  const auto S = [](std::int64_t id) { return std::to_string(id); };
  // what only labels failure output; body is null for DELETE cases.
  struct Case {
    const char* what;
    Verb verb;
    std::string target;
    Json body;
  };
  // Each case either names only private-board ids or mixes exactly one private id into an
  // otherwise valid request on the member's board; both kinds must be refused the same way.
  const std::vector<Case> cases{
      {"move their card", Verb::put, "/api/card/order",
       Json{{"pipeline_id", hidden_col}, {"to_position", 0}, {"card_pivots_id", theirs.pivot_id}}},
      {"move my card into their column", Verb::put, "/api/card/order",
       Json{{"pipeline_id", hidden_col}, {"to_position", 0}, {"card_pivots_id", mine.pivot_id}}},
      {"create on their board", Verb::post, "/api/card",
       Json{{"title", "x"}, {"environment_id", secret.id}, {"pipeline_id", hidden_col}}},
      {"create on mine in their column", Verb::post, "/api/card",
       Json{{"title", "x"}, {"environment_id", b.env.id}, {"pipeline_id", hidden_col}}},
      {"create under their card", Verb::post, "/api/card",
       Json{{"title", "x"}, {"environment_id", b.env.id}, {"pipeline_id", todo}, {"parent_card_id", theirs.id}}},
      {"create with their label", Verb::post, "/api/card",
       Json{{"title", "x"}, {"environment_id", b.env.id}, {"pipeline_id", todo}, {"label_card_ids", {their_label}}}},
      {"edit their card", Verb::put, "/api/card/" + S(theirs.id), Json{{"title", "mine now"}}},
      {"edit their card by uuid", Verb::put, "/api/card/" + theirs.uuid, Json{{"title", "mine now"}}},
      {"put my card under theirs", Verb::put, "/api/card/" + S(mine.id), Json{{"parent_card_id", theirs.id}}},
      {"delete their card", Verb::delete_, "/api/card/" + S(theirs.id), nullptr},
      {"move their card to my board", Verb::put, "/api/card/move-environment",
       Json{{"card_id", theirs.id}, {"pipeline_id", todo}, {"destination_environment_id", b.env.id}}},
      {"move their subtask to my board", Verb::put, "/api/subtask/move-environment",
       Json{{"card_id", theirs.id}, {"pipeline_id", todo}, {"destination_environment_id", b.env.id}}},
      {"move my card to their board", Verb::put, "/api/card/move-environment",
       Json{{"card_id", mine.id}, {"pipeline_id", hidden_col}, {"destination_environment_id", secret.id}}},
      {"move my card into their column of my board", Verb::put, "/api/card/move-environment",
       Json{{"card_id", mine.id}, {"pipeline_id", hidden_col}, {"destination_environment_id", b.env.id}}},
      {"move my card from their board", Verb::put, "/api/card/move-environment",
       Json{{"card_id", mine.id}, {"pipeline_id", todo}, {"destination_environment_id", b.env.id},
            {"origin_environment_id", secret.id}}},
      {"their card under mine", Verb::put, "/api/task/move-subtask/" + S(theirs.id),
       Json{{"pipeline_id", nullptr}, {"parent_card_id", other_mine.id}}},
      {"my card under theirs", Verb::put, "/api/task/move-subtask/" + S(mine.id),
       Json{{"pipeline_id", nullptr}, {"parent_card_id", theirs.id}}},
      {"rename their label", Verb::put, "/api/label-card/" + S(their_label), Json{{"name", "x"}}},
      {"delete their label", Verb::delete_, "/api/label-card/" + S(their_label), nullptr},
      {"label on their board", Verb::post, "/api/label-card", Json{{"name", "x"}, {"environment_id", secret.id}}},
      {"their label on my card", Verb::post, "/api/label-card-active",
       Json{{"label_card_id", their_label}, {"card_id", mine.id}, {"active", true}}},
      {"my label on their card", Verb::post, "/api/label-card-active",
       Json{{"label_card_id", my_label}, {"card_id", theirs.id}, {"active", true}}},
      {"remove their label link", Verb::delete_, "/api/label-card-active/" + S(their_link), nullptr},
      {"field on their board", Verb::post, "/api/environment/input",
       Json{{"name", "x"}, {"type", "text"}, {"environment_id", secret.id}}},
      {"relation to their board", Verb::post, "/api/environment/input",
       Json{{"name", "x"}, {"type", "relation"}, {"environment_id", b.env.id}, {"relation_environment_id", secret.id}}},
      {"edit their field", Verb::put, "/api/environment/input/" + S(their_input), Json{{"name", "x"}}},
      {"point my relation at their board", Verb::put, "/api/environment/input/" + S(my_relation),
       Json{{"relation_environment_id", secret.id}}},
      {"delete their field", Verb::delete_, "/api/environment/input/" + S(their_input), nullptr},
      {"their field on my card", Verb::put, "/api/inputs/add-content",
       Json{{"card_id", mine.id}, {"input_card_id", their_input}, {"content", "x"}}},
      {"my field on their card", Verb::put, "/api/inputs/add-content",
       Json{{"card_id", theirs.id}, {"input_card_id", my_input}, {"option_select_id", my_option}}},
      {"their option in my field", Verb::put, "/api/inputs/add-content",
       Json{{"card_id", mine.id}, {"input_card_id", my_input}, {"option_select_id", their_option}}},
      {"their card in my relation", Verb::put, "/api/inputs/add-content",
       Json{{"card_id", mine.id}, {"input_card_id", my_relation}, {"relation_card_id", theirs.id}}},
      {"option in their field", Verb::post, "/api/option-select",
       Json{{"content", "x"}, {"color", "#00ff00"}, {"input_card_id", their_input}}},
      {"edit their option", Verb::put, "/api/option-select/" + S(their_option), Json{{"content", "x"}}},
      {"delete their option", Verb::delete_, "/api/option-select/" + S(their_option), nullptr},
      {"assign on their card", Verb::post, "/api/responsablecard", Json{{"user_id", member.id}, {"card_id", theirs.id}}},
      {"role on their card", Verb::patch, "/api/responsablecard/" + S(theirs.id) + "/user/" + S(b.owner.id),
       Json{{"role", "view"}}},
      {"unassign on their card", Verb::delete_, "/api/responsablecard/" + S(theirs.id) + "/user/" + S(b.owner.id),
       nullptr},
      {"column on their board", Verb::post, "/api/pipeline", Json{{"name", "x"}, {"environment_id", secret.id}}},
      {"rename their column", Verb::put, "/api/pipeline/" + S(hidden_col), Json{{"name", "x"}}},
      {"hide their column", Verb::put, "/api/pipeline/hide/" + S(hidden_col), Json{{"hide", 1}}},
      {"order their column", Verb::post, "/api/pipeline/order/" + S(hidden_col), Json{{"sort", 0}}},
      {"delete their column", Verb::delete_, "/api/pipeline/" + S(hidden_col), nullptr},
      {"field visibility on their board", Verb::put, "/api/environment/" + secret.uuid + "/field-visibility",
       Json{{"field", "description"}, {"view_option", "NONE"}}},
      {"their field's visibility on my board", Verb::put, "/api/environment/" + b.env.uuid + "/field-visibility",
       Json{{"field", "input_" + S(their_input)}, {"view_option", "NONE"}}},
      {"edit their board", Verb::put, "/api/environment/" + S(secret.id), Json{{"name", "x"}}},
      {"recolour their board", Verb::put, "/api/environment/color/emoji", Json{{"id", secret.id}, {"color", "#000000"}}},
      {"delete their board", Verb::delete_, "/api/environment/" + S(secret.id), nullptr},
      {"clear their board", Verb::delete_, "/api/environment/" + S(secret.id) + "/clear", nullptr},
      {"views of their board", Verb::post, "/api/view-pipeline-user",
       Json{{"all_view_id", 1}, {"environment_id", secret.id}}},
      {"column visibility of their board", Verb::patch, "/api/environment/preferences/column-visibility",
       Json{{"environment_id", secret.id}, {"column_visibility", {{"description", false}}}}},
      {"hide empty inputs of their board", Verb::post, "/api/hiddeninputnull", Json{{"environment_id", secret.id}}},
      {"show empty inputs of their board", Verb::delete_, "/api/hiddeninputnull/" + S(their_switch), nullptr},
  };
  // Taken after all setup and before any member request, so only the member's requests can make
  // the final comparison differ.
  const auto before = snapshot(server);
  for (const auto& c : cases) {
    auto reply = send(server, c.verb, c.target, c.body, member.auth());
    // Either 403 or 404 passes: the test requires a refusal, not which of the two a route chooses
    // for an invisible record.
    EXPECT_TRUE(reply.status == 403u || reply.status == 404u) << c.what << ": " << reply.status << " " << reply.body;
  }
  // One comparison after the whole batch: any case that wrote a row fails here, though the message
  // does not say which case it was.
  EXPECT_EQ(snapshot(server), before);

  // The same member writes their own board through the same routes.
  EXPECT_EQ(send(server, Verb::put, "/api/inputs/add-content",
                 Json{{"card_id", mine.id}, {"input_card_id", my_input}, {"option_select_id", my_option}},
                 member.auth())
                .status,
            200u);
  // A 200 here, together with the previous check, shows that the refusals above come from the
  // foreign ids rather than from the member lacking rights on these routes.
  EXPECT_EQ(send(server, Verb::post, "/api/label-card-active",
                 Json{{"label_card_id", my_label}, {"card_id", mine.id}, {"active", true}}, member.auth())
                .status,
            200u);
}

// Related ids must belong together even where the caller sees both boards: a field, label or
// option of board A is never written on a card of board B (422 with the field named).
TEST(WorkspaceWriteAccess, RelatedIdsOfAnotherVisibleBoardAreRefused) {
  TestServer server;
  auto b = make_board(server);
  // Both boards are created by the owner, so every id below is visible to the caller and only the
  // mismatch between boards can be refused.
  const auto other = make_environment(server, b.acme, b.owner, "Other");
  const auto todo = make_pipeline(server, b.env, "To do");
  const auto card = make_card(server, b.env, todo, b.owner, "here");
  const auto owner = b.owner.auth();
  auto input = send(server, Verb::post, "/api/environment/input",
                    Json{{"name", "Tipo"}, {"type", "select"}, {"environment_id", other.id}, {"options", {"A"}}}, owner);
  // A select field on the card's own board whose id is paired with an option of the other board's
  // field in the second case.
  auto here = send(server, Verb::post, "/api/environment/input",
                   Json{{"name", "Tipo"}, {"type", "select"}, {"environment_id", b.env.id}, {"options", {"A"}}}, owner);
  auto label = send(server, Verb::post, "/api/label-card", Json{{"name", "L"}, {"environment_id", other.id}}, owner);
  ASSERT_EQ(input.status, 201u);
  ASSERT_EQ(here.status, 201u);
  ASSERT_EQ(label.status, 201u);
  // field is the key the errors object must name; verb defaults to PUT and only the label case
  // overrides it.
  struct Case {
    const char* what;
    const char* field;
    std::string target;
    Json body;
    Verb verb = Verb::put;
  };
  const std::vector<Case> cases{
      {"a field of another board", "input_card_id", "/api/inputs/add-content",
       Json{{"card_id", card.id}, {"input_card_id", input.json()["id"]}, {"content", "x"}}},
      {"an option of another field", "option_select_id", "/api/inputs/add-content",
       Json{{"card_id", card.id},
            {"input_card_id", here.json()["id"]},
            {"option_select_id", input.json()["options"][0]["id"]}}},
      {"a label of another board", "label_card_id", "/api/label-card-active",
       Json{{"label_card_id", label.json()["label"]["id"]}, {"card_id", card.id}}, Verb::post},
  };
  const auto before = snapshot(server);
  for (const auto& c : cases) {
    auto reply = send(server, c.verb, c.target, c.body, owner);
    EXPECT_EQ(reply.status, 422u) << c.what << ": " << reply.body;
    // Only a 422 reply is searched for errors, so an unexpected status is reported once instead of
    // failing a second time on its body.
    if (reply.status == 422u) {
      EXPECT_TRUE(reply.json()["errors"].contains(c.field)) << c.what << ": " << reply.body;
    }
  }
  // Same check as the first test: a refused request must leave every listed table as it was.
  EXPECT_EQ(snapshot(server), before);
}

}  // namespace
}  // namespace kvor::testing
