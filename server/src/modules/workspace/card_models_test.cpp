/*
 * End-to-end tests drive the template and recurrence routes over HTTP against a TestServer and
 * check the status codes and the JSON that comes back. A World fixture builds an enterprise with
 * several users and access levels, three boards with their columns, and a task with content, a
 * label and a field value, saved as a template. Each test runs a table of refused requests first,
 * then the allowed path, and reads the result back through the list or card routes. The recurrence
 * tests also subscribe a WebSocket client to the board's channel and check the event names, their
 * order and their sequence numbers.
 */
#include <gtest/gtest.h>

#include <functional>

#include "testing/workspace.hpp"
#include "testing/ws_client.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

/// A board with two editors (plain members), a reader and an outsider; a second board only the
/// first editor may edit, and a secret board the editors cannot see. A task with content, a
/// label and a field value, saved as a template by the first editor.
struct World {
  // Each World gets its own server, so tests share no state.
  TestServer server;
  TestBoard b = make_board(server);
  TestUser editor = make_user(server, "editor");
  TestUser colleague = make_user(server, "colleague");
  TestUser reader = make_user(server, "reader");
  TestUser outsider = make_user(server, "outsider");
  // second and secret are made by the board's owner; only grants give the editors access, and the
  // secret board gets none.
  TestEnvironment second = make_environment(server, b.acme, b.owner, "Suporte");
  TestEnvironment secret = make_environment(server, b.acme, b.owner, "Diretoria", "private");
  // Column, label, field and template ids are filled in by the constructor, in the order it runs.
  std::int64_t todo = 0, doing = 0, second_first = 0, secret_column = 0, label = 0, field = 0, model = 0;
  TestCard card;
  std::int64_t secret_model = 0;

  World() {
    // Users become plain members before their grants, so may_manage treats them as members and the
    // editor counts only as the author of what they saved.
    for (auto* who : {&editor, &colleague, &reader}) add_member(server, b.acme, *who, "member");
    grant(server, b.env, editor, "edit");
    grant(server, b.env, colleague, "edit");
    grant(server, b.env, reader, "view");
    grant(server, second, editor, "edit");
    todo = make_pipeline(server, b.env, "To do");
    doing = make_pipeline(server, b.env, "Doing");
    second_first = make_pipeline(server, second, "Entrada");
    secret_column = make_pipeline(server, secret, "Sigilo");
    card = make_card(server, b.env, todo, b.owner, "Onboarding");
    // The label, field value and content are attached before the template is saved, so the editor
    // card copies them at save time.
    label = ok_id(as(b.owner, Verb::post, "/api/label-card",
                     Json{{"name", "Cliente"}, {"color", "#00aa00"}, {"environment_id", b.env.id}}),
                  "label");
    field = ok_id(as(b.owner, Verb::post, "/api/environment/input",
                     Json{{"name", "Plano"}, {"type", "text"}, {"environment_id", b.env.id}}),
                  "input");
    expect_ok(as(b.owner, Verb::post, "/api/label-card-active",
                 Json{{"label_card_id", label}, {"card_id", card.id}, {"active", 1}}));
    expect_ok(as(b.owner, Verb::put, "/api/inputs/add-content",
                 Json{{"card_id", card.id}, {"input_card_id", field}, {"content", "Ouro"}}));
    expect_ok(as(b.owner, Verb::put, "/api/card/content",
                 Json{{"card_id", card.id},
                      {"content", Json::array({Json{{"type", "p"}, {"children", {{{"text", "Passos"}}}}}})}}));
    // The editor saves the template, which makes the editor its author; the colleague, with the
    // same rights, is not.
    model = ok_id(as(editor, Verb::post, "/api/card-models",
                     Json{{"card_id", card.id}, {"environment_id", b.env.id}, {"name", "Boas-vindas"}}),
                  "data");
    // A template in the secret board, saved by the owner, serves the cases that must give 404 to
    // callers who cannot see that board.
    const auto hidden = make_card(server, secret, secret_column, b.owner, "Sigiloso");
    secret_model = ok_id(as(b.owner, Verb::post, "/api/card-models",
                            Json{{"card_id", hidden.id}, {"environment_id", secret.id}, {"name", "Oculto"}}),
                         "data");
  }
  // GETs go without a body; every other verb sends the JSON body with the caller's credentials.
  Reply as(const TestUser& who, Verb verb, const std::string& target, const Json& body = nullptr) {
    return verb == Verb::get ? server.get(target, who.auth()) : send(server, verb, target, body, who.auth());
  }
  static void expect_ok(const Reply& r) { EXPECT_LT(r.status, 300u) << r.body; }
  // The id is read under key when present, else at the top level. A label reply gives
  // body["label"]["id"] and a template reply gives body["data"]["id"].
  static std::int64_t ok_id(const Reply& r, const char* key) {
    EXPECT_LT(r.status, 300u) << r.body;
    const auto body = r.json();
    return body.contains(key) ? body[key]["id"].get<std::int64_t>() : body["id"].get<std::int64_t>();
  }
  // Lists the main board's templates as the given user; all three tests read them through this.
  Json models(const TestUser& who) {
    return as(who, Verb::get, "/api/card-models?environment_id=" + std::to_string(b.env.id)).json()["data"];
  }
};

// Who may do what with templates, and the related ids a body may not name.
TEST(CardModels, RightsByCallerAndRelatedIds) {
  World w;
  const auto m = std::to_string(w.model);
  const auto list = "/api/card-models?environment_id=" + std::to_string(w.b.env.id);
  // Builds a save body for a card and environment, always named "Outro".
  const auto save = [&](std::int64_t card, std::int64_t env) {
    return Json{{"card_id", card}, {"environment_id", env}, {"name", "Outro"}};
  };
  struct Case {
    const char* name;
    TestUser* who;
    Verb verb;
    std::string target;
    Json body;
    unsigned status;
  };
  // Outsiders get 403 on the list but 404 on apply, because require_model hides templates in
  // environments they cannot see.
  const std::vector<Case> cases{
      {"outsider lists", &w.outsider, Verb::get, list, nullptr, 403},
      {"reader lists", &w.reader, Verb::get, list, nullptr, 200},
      {"reader saves a template", &w.reader, Verb::post, "/api/card-models", save(w.card.id, w.b.env.id), 403},
      {"editor saves into a board the card is not on", &w.editor, Verb::post, "/api/card-models",
       save(w.card.id, w.second.id), 422},
      {"editor saves into a secret board", &w.editor, Verb::post, "/api/card-models", save(w.card.id, w.secret.id),
       403},
      {"editor saves without a name", &w.editor, Verb::post, "/api/card-models",
       Json{{"card_id", w.card.id}, {"environment_id", w.b.env.id}, {"name", " "}}, 422},
      {"member sets the default", &w.editor, Verb::put, "/api/card-models/" + m + "/default", Json::object(), 403},
      {"member clears the default", &w.editor, Verb::post, "/api/card-models/clear-default",
       Json{{"environment_id", w.b.env.id}}, 403},
      {"colleague opens another's template editor", &w.colleague, Verb::get, "/api/card-models/" + m + "/edit-card",
       nullptr, 403},
      {"colleague deletes another's template", &w.colleague, Verb::delete_, "/api/card-models/" + m, nullptr, 403},
      {"reader deletes", &w.reader, Verb::delete_, "/api/card-models/" + m, nullptr, 403},
      {"outsider applies", &w.outsider, Verb::post, "/api/card-models/" + m + "/apply",
       Json{{"environment_id", w.b.env.id}}, 404},
      {"reader applies", &w.reader, Verb::post, "/api/card-models/" + m + "/apply",
       Json{{"environment_id", w.b.env.id}}, 403},
      {"editor applies into a secret board", &w.editor, Verb::post, "/api/card-models/" + m + "/apply",
       Json{{"environment_id", w.secret.id}}, 403},
      {"editor applies a secret board's template", &w.editor, Verb::post,
       "/api/card-models/" + std::to_string(w.secret_model) + "/apply", Json{{"environment_id", w.b.env.id}}, 404},
      {"editor applies into another board's column", &w.editor, Verb::post, "/api/card-models/" + m + "/apply",
       Json{{"environment_id", w.b.env.id}, {"pipeline_id", w.second_first}}, 422},
      {"editor applies into a secret column", &w.editor, Verb::post, "/api/card-models/" + m + "/apply",
       Json{{"environment_id", w.b.env.id}, {"pipeline_id", w.secret_column}}, 404},
      {"reader edits the template's card", &w.reader, Verb::put, "/api/card/0", Json{{"title", "x"}}, 403},
  };
  // The editor card's id is only known after listing, so the last case's placeholder target
  // "/api/card/0" is replaced inside the loop.
  const auto editor_card = w.models(w.editor)[0]["card_id"].get<std::int64_t>();
  // Cases are taken by copy so the target can be patched without changing the const table.
  for (auto c : cases) {
    if (std::string_view{c.name} == "reader edits the template's card")
      c.target = "/api/card/" + std::to_string(editor_card);
    auto reply = w.as(*c.who, c.verb, c.target, c.body);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
  }
  // Without credentials the list is refused with 401 before any environment check.
  EXPECT_EQ(w.server.get(list).status, 401u);
  // the author manages their template; a plain colleague sees it without managing it
  EXPECT_EQ(w.models(w.editor)[0]["can_manage"], true);
  EXPECT_EQ(w.models(w.colleague)[0]["can_manage"], false);
  EXPECT_EQ(w.as(w.editor, Verb::get, "/api/card-models/" + m + "/edit-card").status, 200u);
  // After the delete the editor card is gone too, so editing it gives 404.
  EXPECT_EQ(w.as(w.editor, Verb::delete_, "/api/card-models/" + m).status, 200u);
  EXPECT_TRUE(w.models(w.editor).empty());
  EXPECT_EQ(w.as(w.editor, Verb::put, "/api/card/" + std::to_string(editor_card), Json{{"title", "x"}}).status, 404u);
}

// One default per board at most: setting one moves the mark, setting it again removes it,
// clearing leaves none.
TEST(CardModels, DefaultRules) {
  World w;
  // A second template from the same card makes two candidates for the default mark.
  const auto second =
      World::ok_id(w.as(w.editor, Verb::post, "/api/card-models",
                        Json{{"card_id", w.card.id}, {"environment_id", w.b.env.id}, {"name", "Segundo"}}),
                   "data");
  // Defaults are read as the reader, so view access is enough to see is_default.
  const auto defaults = [&] {
    std::vector<std::int64_t> ids;
    for (const auto& m : w.models(w.reader))
      if (m["is_default"] == true) ids.push_back(m["id"].get<std::int64_t>());
    return ids;
  };
  const auto toggle = [&](std::int64_t id) {
    EXPECT_EQ(w.as(w.b.owner, Verb::put, "/api/card-models/" + std::to_string(id) + "/default", Json::object()).status,
              200u);
  };
  struct Step {
    std::function<void()> act;
    std::vector<std::int64_t> expected;
  };
  // Trace: the model becomes default, the mark moves to second, toggling second again leaves none,
  // the model takes it back, and clear-default leaves none.
  const std::vector<Step> steps{
      {[&] { toggle(w.model); }, {w.model}},
      {[&] { toggle(second); }, {second}},
      {[&] { toggle(second); }, {}},
      {[&] { toggle(w.model); }, {w.model}},
      {[&] {
         EXPECT_EQ(
             w.as(w.b.owner, Verb::post, "/api/card-models/clear-default", Json{{"environment_id", w.b.env.id}}).status,
             200u);
       },
       {}},
  };
  // After each step the full set of defaults is compared, so a stray second mark fails the step it
  // appears in.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    steps[i].act();
    EXPECT_EQ(defaults(), steps[i].expected) << "step " << i;
  }
}

// Applying clones the template's editor card: the edits made to the template come along; in
// its own board with labels and field values, in another board without them. The editor card
// itself is on no board and never found by search.
TEST(CardModels, ApplyClonesTheEditorCard) {
  World w;
  auto listed = w.models(w.editor)[0];
  const auto editor_card = listed["card_id"].get<std::int64_t>();
  const auto editor_uuid = listed["card_uuid"].get<std::string>();
  // The editor card is edited through the ordinary card route; the applied copies must show the
  // new title, not the one the template was saved with.
  ASSERT_EQ(
      w.as(w.editor, Verb::put, "/api/card/" + std::to_string(editor_card), Json{{"title", "Boas-vindas v2"}}).status,
      200u);

  const auto apply = [&](Json body) {
    auto r = w.as(w.editor, Verb::post, "/api/card-models/" + std::to_string(w.model) + "/apply", body);
    EXPECT_EQ(r.status, 201u) << r.body;
    return r.json()["data"]["cards"][0];
  };
  // In its own board and a named column, the copy keeps the label and the content, and gets a
  // fresh uuid.
  auto here = apply(Json{{"environment_id", w.b.env.id}, {"pipeline_id", w.doing}});
  EXPECT_EQ(here["title"], "Boas-vindas v2");
  EXPECT_NE(here["uuid"], editor_uuid);
  EXPECT_NE(here["content"].dump().find("Passos"), std::string::npos);
  EXPECT_EQ(here["label_cards_active"].size(), 1u);
  EXPECT_EQ(column_titles(w.server, w.editor, w.doing), std::vector<std::string>{"Boas-vindas v2"});

  // No column is named, so the copy lands in the second board's first column, without the first
  // board's label.
  auto there = apply(Json{{"environment_id", w.second.id}});
  EXPECT_EQ(there["title"], "Boas-vindas v2");
  EXPECT_EQ(there["label_cards_active"].size(), 0u);
  EXPECT_EQ(column_titles(w.server, w.editor, w.second_first), std::vector<std::string>{"Boas-vindas v2"});

  // the template keeps its editor card, apart from every board and search
  EXPECT_EQ(column_titles(w.server, w.editor, w.todo), std::vector<std::string>{"Onboarding"});
  // A search whose term matches the template's title must not return the editor card, yet the card
  // stays readable by its uuid.
  auto found = w.as(w.editor, Verb::get, "/api/card/all-card/" + std::to_string(w.b.acme.id) + "?search=Boas");
  ASSERT_EQ(found.status, 200u) << found.body;
  EXPECT_EQ(found.body.find(editor_uuid), std::string::npos);
  EXPECT_EQ(w.as(w.editor, Verb::get, "/api/card/v2/" + editor_uuid).status, 200u);
}

// A template's recurrence: who may set it, which settings are refused, what is stored and read
// back with the list, and the events that tell the board's other windows, in commit order.
TEST(CardModels, RecurrenceIsCheckedStoredAndTold) {
  World w;
  // The client waits for its socket id, then subscribes with a signature issued by the server for
  // that socket and channel.
  WsClient ws(w.server.port(), "/app/kvor-local?protocol=7");
  const auto socket = ws.established();
  ws.subscribe(w.b.env.channel(), w.server.push().sign(socket, w.b.env.channel()));
  // week_days {5, 1, 1} checks that duplicates drop and the days come back sorted as [1, 5].
  const Json weekly{{"card_type", "model"},
                    {"model_id", w.model},
                    {"environment_id", w.b.env.id},
                    {"frequency", "weekly"},
                    {"interval", 2},
                    {"week_days", {5, 1, 1}},
                    {"time", "09:30"},
                    {"quantity", 3},
                    {"start_date", "2026-01-05"},
                    {"pipeline_id", w.doing},
                    {"time_zone", "America/Sao_Paulo"}};
  // merge_patch overwrites keys, and a null in the patch removes the key; the monthly request
  // below uses that to drop week_days.
  const auto with = [&](const Json& patch) {
    Json body = weekly;
    body.merge_patch(patch);
    return body;
  };
  struct Case {
    const char* name;
    TestUser* who;
    Json body;
    unsigned status;
  };
  // Outsiders get 404 because require_model hides the template, while the colleague sees it and
  // gets 403 from may_manage.
  const std::vector<Case> cases{
      {"reader", &w.reader, weekly, 403},
      {"outsider", &w.outsider, weekly, 404},
      {"another member's template", &w.colleague, weekly, 403},
      {"a hidden board's template", &w.editor, with({{"model_id", w.secret_model}}), 404},
      {"a task without its card id", &w.editor, with({{"card_type", "card"}}), 422},
      {"unknown frequency", &w.editor, with({{"frequency", "hourly"}}), 422},
      {"interval 0", &w.editor, with({{"interval", 0}}), 422},
      {"51 at each run", &w.editor, with({{"quantity", 51}}), 422},
      {"time 24:00", &w.editor, with({{"time", "24:00"}}), 422},
      {"weekly without days", &w.editor, with({{"week_days", Json::array()}}), 422},
      {"weekday 7", &w.editor, with({{"week_days", {7}}}), 422},
      {"monthly on day 32", &w.editor, with({{"frequency", "monthly"}, {"mouth_day", "32"}}), 422},
      {"ends before it starts", &w.editor, with({{"end_date", "2026-01-01"}}), 422},
      {"a zone with a path trick", &w.editor, with({{"time_zone", "../../etc/passwd"}}), 422},
      {"another board's environment", &w.editor, with({{"environment_id", w.second.id}}), 422},
      {"another board's column", &w.editor, with({{"pipeline_id", w.second_first}}), 422},
      {"a hidden board's column", &w.editor, with({{"pipeline_id", w.secret_column}}), 404},
  };
  // None of these cases may emit an event: the expected list below starts with the first
  // successful save.
  for (const auto& c : cases)
    EXPECT_EQ(w.as(*c.who, Verb::put, "/api/card/recurrent/config", c.body).status, c.status) << c.name;
  EXPECT_EQ(send(w.server, Verb::put, "/api/card/recurrent/config", weekly).status, 401u);
  EXPECT_EQ(w.models(w.editor)[0]["recurrent"], false);

  auto saved = w.as(w.editor, Verb::put, "/api/card/recurrent/config", weekly);
  ASSERT_EQ(saved.status, 200u) << saved.body;
  // The owner is not the author but is staff, so may_manage lets them change the template.
  // mouth_day 31 sent as a number must read back as "31".
  auto monthly = w.as(w.b.owner, Verb::put, "/api/card/recurrent/config",
                      with({{"frequency", "monthly"}, {"mouth_day", 31}, {"week_days", nullptr}}));
  ASSERT_EQ(monthly.status, 200u) << monthly.body;
  auto read = w.models(w.reader)[0];
  EXPECT_EQ(read["recurrent"], true);
  EXPECT_EQ(read["recurrent_info"]["type"], (Json{{"frequency", "monthly"}, {"interval", 2}, {"mouth_day", "31"}}));
  EXPECT_EQ(read["recurrent_info"]["time"], "09:30");
  EXPECT_EQ(read["recurrent_info"]["quantity"], 3);
  EXPECT_EQ(read["recurrent_info"]["pipeline_id"], w.doing);
  // The third save switches back to weekly; its reply already shows the deduplicated days.
  EXPECT_EQ(w.as(w.editor, Verb::put, "/api/card/recurrent/config", weekly).json()["data"]["recurrent_info"]["type"],
            (Json{{"frequency", "weekly"}, {"interval", 2}, {"week_days", {1, 5}}}));

  // Default, clear and delete are told too; each event carries the template's id, numbered on.
  ASSERT_EQ(w.as(w.b.owner, Verb::put, "/api/card-models/" + std::to_string(w.model) + "/default").status, 200u);
  ASSERT_EQ(w.as(w.b.owner, Verb::post, "/api/card-models/clear-default", Json{{"environment_id", w.b.env.id}}).status,
            200u);
  ASSERT_EQ(w.as(w.editor, Verb::delete_, "/api/card-models/" + std::to_string(w.model)).status, 200u);
  // Six events in all: three recurrence saves, setting the default, clearing it (a default
  // existed) and the delete.
  const std::vector<std::string> expected{"card_model.updated", "card_model.updated", "card_model.updated",
                                          "card_model.updated", "card_model.updated", "card_model.deleted"};
  std::int64_t last = 0;
  for (const auto& name : expected) {
    auto frame = ws.next();
    while (frame.value("event", "").rfind("pusher", 0) == 0) frame = ws.next();
    EXPECT_EQ(frame.value("event", ""), name);
    EXPECT_EQ(frame["data"]["model_id"], w.model);
    // Each seq must be one more than the last, so a missing or reordered event fails the test.
    const auto seq = frame["data"]["seq"].get<std::int64_t>();
    if (last != 0) {
      EXPECT_EQ(seq, last + 1);
    }
    last = seq;
  }
}


// A task's own recurrence: only editors of the task set it, a task on a board recurs into a
// column of a board holding it, a subtask never recurs, a private task recurs with no board;
// the settings come back with the card, the board hears card.updated then the history entry,
// and disabling clears them.
TEST(CardModels, TaskRecurrenceIsCheckedStoredAndTold) {
  World w;
  // A subtask of the main task, created by the owner, serves the "subtasks do not recur" case.
  const auto subtask = send(w.server, Verb::post, "/api/card",
                            Json{{"title", "Passo"}, {"environment_id", w.b.env.id}, {"parent_card_id", w.card.id}},
                            w.b.owner.auth());
  ASSERT_EQ(subtask.status, 201u) << subtask.body;
  const auto subtask_id = subtask.json()["card"]["id"].get<std::int64_t>();
  // A private task of the editor, on no board, recurs without an environment or column.
  const auto mine = w.as(w.editor, Verb::post, "/api/card/create-private-card",
                         Json{{"title", "Meu"}, {"enterprise_id", w.b.acme.id}, {"user_id", w.editor.id}});
  ASSERT_EQ(mine.status, 201u) << mine.body;
  const auto private_id = mine.json()["card"]["id"].get<std::int64_t>();
  WsClient ws(w.server.port(), "/app/kvor-local?protocol=7");
  const auto socket = ws.established();
  ws.subscribe(w.b.env.channel(), w.server.push().sign(socket, w.b.env.channel()));

  const Json daily{{"card_type", "card"},  {"card_id", w.card.id},   {"environment_id", w.b.env.id},
                   {"pipeline_id", w.doing}, {"frequency", "daily"}, {"interval", 1},
                   {"time", "08:00"},      {"quantity", 1}};
  const auto with = [&](const Json& patch) {
    Json body = daily;
    body.merge_patch(patch);
    return body;
  };
  // The private-task body names no board or column, as the route requires for such a task.
  const Json on_private{{"card_type", "card"}, {"card_id", private_id}, {"frequency", "daily"}, {"time", "07:15"}};
  struct Case {
    const char* name;
    TestUser* who;
    Json body;
    unsigned status;
  };
  // Unlike the template route, an outsider gets 403 here, from card_access on a task they cannot
  // edit. The colleague gets 404 on another's private task.
  const std::vector<Case> cases{
      {"reader", &w.reader, daily, 403},
      {"outsider", &w.outsider, daily, 403},
      {"a subtask", &w.b.owner, with({{"card_id", subtask_id}}), 422},
      {"no column", &w.editor, with({{"pipeline_id", nullptr}}), 422},
      {"no board", &w.editor, with({{"environment_id", nullptr}}), 422},
      {"a board not holding the task", &w.editor, with({{"environment_id", w.second.id}}), 422},
      {"another board's column", &w.editor, with({{"pipeline_id", w.second_first}}), 422},
      {"a hidden board", &w.editor, with({{"environment_id", w.secret.id}}), 403},
      {"a hidden board's column", &w.editor, with({{"pipeline_id", w.secret_column}}), 404},
      {"weekly without days", &w.editor, with({{"frequency", "weekly"}}), 422},
      {"another's private task", &w.colleague, on_private, 404},
      {"a private task given a board", &w.editor,
       [&] {
         Json body = on_private;
         body["environment_id"] = w.b.env.id;
         return body;
       }(),
       422},
  };
  for (const auto& c : cases)
    EXPECT_EQ(w.as(*c.who, Verb::put, "/api/card/recurrent/config", c.body).status, c.status) << c.name;

  auto saved = w.as(w.editor, Verb::put, "/api/card/recurrent/config", daily);
  ASSERT_EQ(saved.status, 200u) << saved.body;
  // The settings are read back by the reader through the card itself, with the environment and
  // column kept.
  auto read = w.as(w.reader, Verb::get, "/api/card/v2/" + w.card.uuid).json()["card"];
  EXPECT_EQ(read["recurrent"], true);
  EXPECT_EQ(read["recurrent_info"]["type"], (Json{{"frequency", "daily"}, {"interval", 1}}));
  EXPECT_EQ(read["recurrent_info"]["time"], "08:00");
  EXPECT_EQ(read["recurrent_info"]["pipeline_id"], w.doing);
  EXPECT_EQ(read["recurrent_info"]["environment_id"], w.b.env.id);
  // The task route tells card.updated and then the history entry, in that order.
  const std::vector<std::string> expected{"card.updated", "card.history_appended"};
  for (const auto& name : expected) {
    auto frame = ws.next();
    while (frame.value("event", "").rfind("pusher", 0) == 0) frame = ws.next();
    EXPECT_EQ(frame.value("event", ""), name);
  }

  auto own = w.as(w.editor, Verb::put, "/api/card/recurrent/config", on_private);
  ASSERT_EQ(own.status, 200u) << own.body;
  // The private task's recurrence stores null for its environment, with the time as sent.
  EXPECT_TRUE(own.json()["data"]["recurrent_info"]["environment_id"].is_null());
  EXPECT_EQ(own.json()["data"]["recurrent_info"]["time"], "07:15");

  const auto disable = "/api/card/" + std::to_string(w.card.id) + "/recurrent/disable";
  // Disabling needs edit on the task, so the reader is refused.
  EXPECT_EQ(w.as(w.reader, Verb::put, disable, Json{{"card_type", "card"}}).status, 403u);
  auto off = w.as(w.editor, Verb::put, disable, Json{{"card_type", "card"}});
  ASSERT_EQ(off.status, 200u) << off.body;
  EXPECT_EQ(off.json()["data"]["recurrent"], false);
  EXPECT_TRUE(off.json()["data"]["recurrent_info"].is_null());
}

}  // namespace
}  // namespace kvor::testing
