/*
 * Checks the task panel's HTTP routes against a running TestServer, plus one direct call of
 * workspace::allowed_url. Each server test builds a fresh World, which sets up users, rights, a
 * card, labels and fields. It then sends requests as chosen users and checks status codes, the
 * card read back through the v2 detail route, and the events pushed on the board's channel. Most
 * tests keep their cases in a table and loop over it, streaming each case's name or body into the
 * failure message so a failing row can be told apart.
 */
#include <gtest/gtest.h>

#include "modules/workspace/blocks.hpp"
#include "testing/workspace.hpp"
#include "testing/ws_client.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

// Target the WsClient connects to; it is passed unchanged as the socket's path and query.
constexpr const char* kPush = "/app/kvor-local?protocol=7";

/// A board with an editor, a read-only member and an outsider, a card with a label and a
/// select field, and a second board the editor cannot see with a label and a field of its own.
struct World {
  // Must stay the first member: members are initialised in declaration order, and b and the users
  // below are built from server, so moving it down would hand them an unconstructed server.
  TestServer server;
  TestBoard b = make_board(server);
  TestUser editor = make_user(server, "editor");
  TestUser reader = make_user(server, "reader");
  TestUser outsider = make_user(server, "outsider");
  // Id of the "To do" pipeline; zero until the constructor creates it, and make_card needs it.
  std::int64_t todo = 0;
  TestCard card;
  // The other_ ids belong to the private environment made in the constructor, where the editor
  // holds no grant; they drive the 404 cases for related ids.
  std::int64_t label = 0, other_label = 0, field = 0, other_field = 0;

  // Each user joins the enterprise before getting a right on b.env; the editor gets edit and the
  // reader only view, while the outsider gets neither.
  World() {
    add_member(server, b.acme, editor, "member");
    add_member(server, b.acme, reader, "member");
    grant(server, b.env, editor, "edit");
    grant(server, b.env, reader, "view");
    // Only used to place other_label and other_field on a board the editor cannot see.
    const auto secret = make_environment(server, b.acme, b.owner, "Diretoria", "private");
    todo = make_pipeline(server, b.env, "To do");
    card = make_card(server, b.env, todo, b.owner, "Plan");
    label = make_label(b.env);
    other_label = make_label(secret);
    field = make_field(b.env);
    other_field = make_field(secret);
  }
  // Posts as the board's owner and expects 201; the id is read from the nested "label" object of
  // the reply.
  std::int64_t make_label(const TestEnvironment& env) {
    auto r = send(server, Verb::post, "/api/label-card",
                  Json{{"name", "Bug"}, {"color", "#ff0000"}, {"environment_id", env.id}}, b.owner.auth());
    EXPECT_EQ(r.status, 201u) << r.body;
    return r.json()["label"]["id"].get<std::int64_t>();
  }
  // Accepts 200 or 201 and takes the id from an "input" object when the reply has one, else from
  // the top level, so either reply shape yields the field id.
  std::int64_t make_field(const TestEnvironment& env) {
    auto r = send(server, Verb::post, "/api/environment/input",
                  Json{{"name", "Cliente"}, {"type", "text"}, {"environment_id", env.id}}, b.owner.auth());
    EXPECT_TRUE(r.status == 200u || r.status == 201u) << r.body;
    const auto body = r.json();
    return body.contains("input") ? body["input"]["id"].get<std::int64_t>() : body["id"].get<std::int64_t>();
  }
  // GET goes through server.get and ignores body; every other verb goes through send with the
  // body, which defaults to JSON null.
  Reply as(const TestUser& who, Verb verb, const std::string& target, const Json& body = nullptr) {
    return verb == Verb::get ? server.get(target, who.auth()) : send(server, verb, target, body, who.auth());
  }
};

// Smallest valid content block: a "p" node with one text leaf. The content tests treat it as
// accepted and read its text back at children[0].
Json paragraph(const std::string& text) {
  return Json{{"type", "p"}, {"children", Json::array({Json{{"text", text}}})}};
}

// Who may read and write a task in the panel: the outsider is refused everywhere, the
// read-only member reads but writes nothing, and the editor's writes that name a label or a
// field of a board they cannot see are refused too.
TEST(CardDetails, RefusalsByCallerAndByRelatedId) {
  World w;
  const auto id = std::to_string(w.card.id);
  // Detail read asking for history and comments too; the same target serves the outsider's 403 and
  // the reader's 200.
  const auto v2 = "/api/card/v2/" + w.card.uuid + "?include=history,comments";
  struct Case {
    const char* name;
    TestUser* who;
    Verb verb;
    std::string target;
    Json body;
    unsigned status;
  };
  // 403 means the caller lacks the right on the card. 404 means the card is open to the editor but
  // the label or field named in the body is on a board they cannot see. 422 means a value was
  // refused: an assignee who is not a member, or a panel layout "diagonal" that the reader reaches
  // the value check with, while the outsider is stopped at 403 first.
  const std::vector<Case> cases{
      {"outsider reads", &w.outsider, Verb::get, v2, nullptr, 403},
      {"reader reads", &w.reader, Verb::get, v2, nullptr, 200},
      {"reader renames", &w.reader, Verb::put, "/api/card/" + id, Json{{"title", "x"}}, 403},
      {"reader writes content", &w.reader, Verb::put, "/api/card/content",
       Json{{"card_id", w.card.id}, {"content", Json::array({paragraph("x")})}}, 403},
      {"reader finishes", &w.reader, Verb::put, "/api/card/finish",
       Json{{"card_id", w.card.id}, {"date_conclusion", "2026-01-02 10:00:00"}}, 403},
      {"reader finishes all pending", &w.reader, Verb::post, "/api/card/" + id + "/finish-all-pending", Json::object(),
       403},
      {"reader assigns", &w.reader, Verb::post, "/api/responsablecard",
       Json{{"card_id", w.card.id}, {"user_id", w.reader.id}}, 403},
      {"reader labels", &w.reader, Verb::post, "/api/label-card-active",
       Json{{"card_id", w.card.id}, {"label_card_id", w.label}, {"active", 1}}, 403},
      {"outsider writes content", &w.outsider, Verb::put, "/api/card/content",
       Json{{"card_id", w.card.id}, {"content", Json::array({paragraph("x")})}}, 403},
      {"editor applies a hidden board's label", &w.editor, Verb::post, "/api/label-card-active",
       Json{{"card_id", w.card.id}, {"label_card_id", w.other_label}, {"active", 1}}, 404},
      {"editor fills a hidden board's field", &w.editor, Verb::put, "/api/inputs/add-content",
       Json{{"card_id", w.card.id}, {"input_card_id", w.other_field}, {"content", "x"}}, 404},
      {"editor assigns an outsider", &w.editor, Verb::post, "/api/responsablecard",
       Json{{"card_id", w.card.id}, {"user_id", w.outsider.id}}, 422},
      {"reader sets the panel layout", &w.reader, Verb::put, "/api/environment/preferences",
       Json{{"environment_id", w.b.env.id}, {"card_painel_size", "diagonal"}}, 422},
      {"outsider sets the panel layout", &w.outsider, Verb::put, "/api/environment/preferences",
       Json{{"environment_id", w.b.env.id}, {"card_painel_size", "modal"}}, 403},
  };
  // Every write here is expected to be refused, so the order of the rows does not matter: no case
  // changes what a later one sees.
  for (const auto& c : cases) {
    auto reply = w.as(*c.who, c.verb, c.target, c.body);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
  }
  // No credentials gives 401, not the 403 an authenticated outsider gets.
  EXPECT_EQ(w.server.get(v2).status, 401u);
  // The title still being "Plan" confirms that the reader's refused rename changed nothing.
  auto reading = w.as(w.reader, Verb::get, v2).json();
  EXPECT_EQ(reading["permissions"]["can_edit"], false);
  EXPECT_EQ(reading["card"]["title"], "Plan");
}

// The contact fields of a task: a bad e-mail or phone is refused and changes nothing; a
// phone is kept as its digits, so that the same number written two ways is one number.
TEST(CardDetails, ContactFieldsAreCheckedAndNormalised) {
  World w;
  const auto target = "/api/card/" + std::to_string(w.card.id);
  struct Case {
    Json body;
    unsigned status;
    const char* field;
    Json stored;
  };
  const std::vector<Case> cases{
      {Json{{"email", "ana@example.com"}}, 200, "email", "ana@example.com"},
      {Json{{"email", "ana"}}, 422, "email", "ana@example.com"},
      {Json{{"email", "ana @example.com"}}, 422, "email", "ana@example.com"},
      {Json{{"email", "<a@b.c>"}}, 422, "email", "ana@example.com"},
      {Json{{"email", std::string(250, 'a') + "@b.co"}}, 422, "email", "ana@example.com"},
      {Json{{"email", 42}}, 422, "email", "ana@example.com"},
      {Json{{"email", ""}}, 200, "email", nullptr},
      {Json{{"phone", "+55 (11) 98765-4321"}}, 200, "phone", "5511987654321"},
      {Json{{"phone", "119876543"}}, 422, "phone", "5511987654321"},
      {Json{{"phone", "1234567890123456"}}, 422, "phone", "5511987654321"},
      {Json{{"phone", "11 9876-54321 ramal 2"}}, 422, "phone", "5511987654321"},
      {Json{{"phone", "11+987654321"}}, 422, "phone", "5511987654321"},
      {Json{{"phone", "javascript:alert(1)"}}, 422, "phone", "5511987654321"},
      {Json{{"phone", "11.98765.4321"}}, 200, "phone", "11987654321"},
      {Json{{"phone", " - "}}, 200, "phone", nullptr},
      {Json{{"description", std::string(20001, 'x')}}, 422, "description", nullptr},
      {Json{{"description", "Cliente desde 2020"}, {"mentions", "everyone"}}, 422, "description", nullptr},
      {Json{{"description", "Cliente desde 2020"}, {"mentions", Json::array({w.editor.id})}}, 200, "description",
       "Cliente desde 2020"},
  };
  // The card is read back after every row, refused ones included, so a refusal that still altered
  // the field would fail here.
  for (const auto& c : cases) {
    auto reply = w.as(w.editor, Verb::put, target, c.body);
    // Bodies and replies are cut to 80 and 200 characters so the 250-character e-mail and the long
    // description do not flood the log.
    EXPECT_EQ(reply.status, c.status) << c.body.dump().substr(0, 80) << ": " << reply.body.substr(0, 200);
    auto card = w.as(w.editor, Verb::get, "/api/card/v2/" + w.card.uuid).json()["card"];
    EXPECT_EQ(card[c.field], c.stored) << c.body.dump().substr(0, 80);
  }
}

// The detail read carries the card with its board, the board's fields, the ancestors of a
// subtask, the history, the caller's rights and the assignee limit.
TEST(CardDetails, DetailReadCarriesContextAndBreadcrumb) {
  World w;
  // The child is created by the owner under w.card via parent_card_id, so its detail read should
  // show the parent as an ancestor.
  auto child =
      send(w.server, Verb::post, "/api/card",
           Json{{"title", "Step"}, {"environment_id", w.b.env.id}, {"parent_card_id", w.card.id}}, w.b.owner.auth());
  ASSERT_EQ(child.status, 201u) << child.body;
  const auto uuid = child.json()["card"]["uuid"].get<std::string>();
  auto reply = w.as(w.editor, Verb::get, "/api/card/v2/" + uuid + "?include=history,comments&history_limit=5");
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const auto body = reply.json();
  EXPECT_EQ(body["environment"]["id"], w.b.env.id);
  // Two entries, outermost first: the environment, then the parent card; the child being read is
  // not part of its own breadcrumb.
  ASSERT_EQ(body["breadcrumb"].size(), 2u);
  EXPECT_EQ(body["breadcrumb"][0]["uuid"], w.b.env.uuid);
  EXPECT_EQ(body["breadcrumb"][1]["uuid"], w.card.uuid);
  // Only the field World made on b.env counts; the field on the private board does not appear.
  EXPECT_EQ(body["environment_inputs"].size(), 1u);
  EXPECT_EQ(body["permissions"]["can_edit"], true);
  // The server's default plan gives 5 here; this test does not touch plan_limits.
  EXPECT_EQ(body["plan_limits"]["task_assignees"]["limit"], 5);
  ASSERT_TRUE(body["history"]["data"].is_array());
  // The first history entry is the child's own creation.
  EXPECT_EQ(body["history"]["data"][0]["type"], "created");
  EXPECT_TRUE(body["comments"]["data"].is_array());
  // A path value that is not a uuid is refused as 422 rather than looked up and reported 404.
  EXPECT_EQ(w.as(w.editor, Verb::get, "/api/card/v2/not-a-uuid").status, 422u);
}

// Each write of the panel is told on the board's channel as card.updated then
// card.history_appended, numbered one after the other.
TEST(CardDetails, EditsAreToldInCommitOrderWithTheirHistory) {
  World w;
  // The socket must be established and subscribed before the first write, or the events of the
  // early writes would not be received.
  WsClient ws(w.server.port(), kPush);
  const auto socket = ws.established();
  // Subscribing needs a signature from the server's push service for this socket and channel.
  ws.subscribe(w.b.env.channel(), w.server.push().sign(socket, w.b.env.channel()));
  const auto id = std::to_string(w.card.id);
  struct Write {
    Verb verb;
    std::string target;
    Json body;
    const char* type;
    const char* field;
  };
  // Each row names the history entry the write should produce. The finish row sends progress
  // instead of date_conclusion, which yields an "alter" of status and leaves the card in_progress
  // rather than completed.
  const std::vector<Write> writes{
      {Verb::put, "/api/card/" + id, Json{{"title", "Renamed"}}, "update", "title"},
      {Verb::put, "/api/card/" + id, Json{{"priority", "Alta"}}, "update", "priority"},
      {Verb::put, "/api/card/" + id, Json{{"due_date", "2026-03-01"}}, "update", "due_date"},
      {Verb::put, "/api/card/content", Json{{"card_id", w.card.id}, {"content", Json::array({paragraph("Hi")})}},
       "update", "content"},
      {Verb::put, "/api/card/finish", Json{{"card_id", w.card.id}, {"progress", "2026-01-02 10:00:00"}}, "alter",
       "status"},
      {Verb::post, "/api/label-card-active", Json{{"card_id", w.card.id}, {"label_card_id", w.label}, {"active", 1}},
       "add", "label"},
      {Verb::post, "/api/responsablecard", Json{{"card_id", w.card.id}, {"user_id", w.reader.id}}, "add",
       "responsible"},
      {Verb::put, "/api/inputs/add-content",
       Json{{"card_id", w.card.id}, {"input_card_id", w.field}, {"content", "Acme"}}, "field_changed", "custom_input"},
  };
  // Zero means the base sequence number is not known yet; the set-up already emitted events, so it
  // is taken from the first event received.
  std::int64_t last = 0;
  for (const auto& write : writes) {
    auto reply = w.as(w.editor, write.verb, write.target, write.body);
    ASSERT_EQ(reply.status, 200u) << write.target << ": " << reply.body;
    // Events are read in arrival order, so each write's two events must come before any of the
    // next write's.
    auto updated = ws.next();
    EXPECT_EQ(updated.value("event", ""), "card.updated") << write.field;
    auto appended = ws.next();
    ASSERT_EQ(appended.value("event", ""), "card.history_appended") << write.field;
    EXPECT_EQ(appended["data"]["entry"]["type"], write.type);
    EXPECT_EQ(appended["data"]["entry"]["params"]["field"], write.field);
    if (last == 0) last = updated["data"]["seq"].get<std::int64_t>() - 1;  // earlier events of the set-up
    // Worked example: if the first card.updated carries seq 11, last becomes 10, the pair must be
    // 11 and 12, and last moves to 12, so the next write must bring 13 and 14.
    EXPECT_EQ(updated["data"]["seq"].get<std::int64_t>(), last + 1) << write.field;
    EXPECT_EQ(appended["data"]["seq"].get<std::int64_t>(), last + 2) << write.field;
    last += 2;
  }
  const auto card = w.as(w.editor, Verb::get, "/api/card/v2/" + w.card.uuid).json()["card"];
  EXPECT_EQ(card["title"], "Renamed");
  EXPECT_EQ(card["status"], "in_progress");
  // Content comes back as JSON text and must be parsed to reach the paragraph written above.
  EXPECT_EQ(Json::parse(card["content"].get<std::string>())[0]["children"][0]["text"], "Hi");
}

// Finishing a task with open subtasks or checklist items is refused with the lists; finishing
// them all first lets it finish.
TEST(CardDetails, FinishingWithPendingItemsIsRefusedUntilTheyAreDone) {
  World w;
  // Creates one open subtask (checklist 0) and one open checklist item (checklist 1) under w.card,
  // giving one pending entry of each kind.
  for (const auto& [title, checklist] : {std::pair{"Sub", 0}, std::pair{"Item", 1}}) {
    auto r = send(
        w.server, Verb::post, "/api/card",
        Json{{"title", title}, {"environment_id", w.b.env.id}, {"parent_card_id", w.card.id}, {"checklist", checklist}},
        w.b.owner.auth());
    ASSERT_EQ(r.status, 201u) << r.body;
  }
  const Json finish{{"card_id", w.card.id}, {"date_conclusion", "2026-01-02 10:00:00"}};
  auto refused = w.as(w.editor, Verb::put, "/api/card/finish", finish);
  ASSERT_EQ(refused.status, 422u) << refused.body;
  const auto body = refused.json();
  EXPECT_EQ(body["error"], "pending_items");
  EXPECT_EQ(body["pending"]["totals"]["subtasks"], 1);
  EXPECT_EQ(body["pending"]["totals"]["checklist"], 1);
  EXPECT_EQ(body["pending"]["subtasks"][0]["title"], "Sub");
  EXPECT_EQ(body["pending"]["checklist"][0]["title"], "Item");
  // The refused finish must leave the card's status as it was.
  EXPECT_EQ(w.as(w.editor, Verb::get, "/api/card/v2/" + w.card.uuid).json()["card"]["status"], "pending");

  // Listing pending children only needs a read right, so the view-only reader gets 200.
  auto listed = w.as(w.reader, Verb::get, "/api/card/" + std::to_string(w.card.id) + "/pending-children");
  ASSERT_EQ(listed.status, 200u);
  EXPECT_EQ(listed.json()["pending"]["totals"]["subtasks"], 1);
  // Completes both pending children at once, reported as completed 2, which clears the way for the
  // same finish body to pass.
  auto all =
      w.as(w.editor, Verb::post, "/api/card/" + std::to_string(w.card.id) + "/finish-all-pending", Json::object());
  ASSERT_EQ(all.status, 200u) << all.body;
  EXPECT_EQ(all.json()["completed"], 2);
  auto done = w.as(w.editor, Verb::put, "/api/card/finish", finish);
  ASSERT_EQ(done.status, 200u) << done.body;
  EXPECT_EQ(done.json()["card"]["status"], "completed");
}

// The plan's assignee limit holds on the panel's add and on creation with assignees.
TEST(CardDetails, AssigneesBeyondThePlanLimitAreRefused) {
  World w;
  // Sets task_assignees to 1 on every row with that key, straight in the database, so the limit
  // bites at the second distinct assignee.
  w.server.db().with(
      [](db::Connection& db) { db.exec("UPDATE plan_limits SET value = 1 WHERE key = 'task_assignees'"); });
  const auto add = [&](const TestUser& who) {
    return w.as(w.editor, Verb::post, "/api/responsablecard", Json{{"card_id", w.card.id}, {"user_id", who.id}});
  };
  // Takes the one slot the plan allows.
  ASSERT_EQ(add(w.editor).status, 200u);
  // Adding someone already assigned adds nothing, so it is not counted against the limit.
  EXPECT_EQ(add(w.editor).status, 200u);  // already assigned: no new assignment
  // The reader would make 2 assignees against a limit of 1; the error reports usage 1 and limit 1.
  auto refused = add(w.reader);
  ASSERT_EQ(refused.status, 403u) << refused.body;
  const auto body = refused.json();
  EXPECT_EQ(body["code"], "PLAN_LIMIT_REACHED");
  EXPECT_EQ(body["errors"][0]["key"], "task_assignees");
  EXPECT_EQ(body["errors"][0]["usage"], 1);
  EXPECT_EQ(body["errors"][0]["limit"], 1);
  // Creating a card with two responsables is checked against the same limit, 2 against 1, and
  // refused too.
  auto created = send(w.server, Verb::post, "/api/card",
                      Json{{"title", "Two"},
                           {"environment_id", w.b.env.id},
                           {"pipeline_id", w.todo},
                           {"responsables", {w.editor.id, w.reader.id}}},
                      w.editor.auth());
  EXPECT_EQ(created.status, 403u) << created.body;
}

// Content is a list of known blocks with safe addresses, bounded in depth and size; anything
// else is refused and the stored content stays as it was.
TEST(CardDetails, HostileContentIsRefused) {
  World w;
  // Twenty blockquotes around a paragraph nest the text leaf 22 levels down, which must exceed the
  // depth bound.
  Json deep = paragraph("x");
  for (int i = 0; i < 20; ++i) deep = Json{{"type", "blockquote"}, {"children", Json::array({deep})}};
  // 21000 text leaves in one paragraph must exceed the node bound.
  Json many = Json::array();
  for (int i = 0; i < 21000; ++i) many.push_back(Json{{"text", "x"}});
  // Wraps url in an "a" node inside a paragraph, so only the link's address differs between cases.
  const auto link = [](const std::string& url) {
    return Json{{"type", "p"},
                {"children",
                 Json::array({Json{{"type", "a"}, {"url", url}, {"children", Json::array({Json{{"text", "go"}}})}}})}};
  };
  struct Case {
    const char* name;
    Json content;
    bool accepted;
  };
  // Content may be sent as the array or as a string holding its JSON, but a string that does not
  // parse to a list is refused. A block type outside the known set, an unknown key holding an
  // object, and a text leaf directly at the top level are refused as well. mailto is accepted for
  // a link but not for an image.
  const std::vector<Case> cases{
      {"plain paragraph", Json::array({paragraph("ok")}), true},
      {"https link and image",
       Json::array({link("https://example.com/a"), Json{{"type", "img"},
                                                        {"url", "https://example.com/i.png"},
                                                        {"children", Json::array({Json{{"text", ""}}})}}}),
       true},
      {"mailto link", Json::array({link("mailto:a@example.com")}), true},
      {"its JSON text", Json(Json::array({paragraph("text form")}).dump()), true},
      {"not a list", Json{{"type", "p"}}, false},
      {"plain text", Json("<script>alert(1)</script>"), false},
      {"script block", Json::array({Json{{"type", "script"}, {"children", Json::array({Json{{"text", "alert(1)"}}})}}}),
       false},
      {"javascript link", Json::array({link("javascript:alert(1)")}), false},
      {"javascript link with blanks", Json::array({link(" JaVaScRiPt:alert(1)")}), false},
      {"data image",
       Json::array({Json{{"type", "img"},
                         {"url", "data:image/svg+xml,<svg onload=alert(1)>"},
                         {"children", Json::array({Json{{"text", ""}}})}}}),
       false},
      {"mailto image",
       Json::array({Json{{"type", "img"}, {"url", "mailto:a@b.c"}, {"children", Json::array({Json{{"text", ""}}})}}}),
       false},
      {"event handler object",
       Json::array({Json{{"type", "p"}, {"onclick", Json{{"x", 1}}}, {"children", Json::array({Json{{"text", ""}}})}}}),
       false},
      {"deep nesting", Json::array({deep}), false},
      {"too many nodes", Json::array({Json{{"type", "p"}, {"children", many}}}), false},
      {"leaf at the top", Json::array({Json{{"text", "x"}}}), false},
  };
  // Rows run in order; the last accepted one is the JSON-text form, so every later refusal must
  // leave its content in place.
  for (const auto& c : cases) {
    auto reply = w.as(w.editor, Verb::put, "/api/card/content", Json{{"card_id", w.card.id}, {"content", c.content}});
    EXPECT_EQ(reply.status, c.accepted ? 200u : 422u) << c.name << ": " << reply.body.substr(0, 300);
  }
  const auto stored = w.as(w.editor, Verb::get, "/api/card/v2/" + w.card.uuid).json()["card"]["content"];
  // Proves the refused rows left the stored content as the JSON-text row wrote it.
  EXPECT_EQ(Json::parse(stored.get<std::string>())[0]["children"][0]["text"], "text form");
}

// The second argument of allowed_url selects image rules. Schemes match regardless of case, mailto
// passes only as a link, and a protocol-relative address, "https:" without slashes, a tab inside
// the scheme and the empty string fail both ways.
TEST(CardDetails, UrlAllowList) {
  struct Case {
    const char* url;
    bool link, image;
  };
  for (const auto& c : std::vector<Case>{{"https://a.b/c", true, true},
                                         {"HTTP://a.b", true, true},
                                         {"mailto:x@y.z", true, false},
                                         {"javascript:alert(1)", false, false},
                                         {"java\tscript:alert(1)", false, false},
                                         {"vbscript:x", false, false},
                                         {"data:text/html,x", false, false},
                                         {"//evil.example", false, false},
                                         {"https:evil", false, false},
                                         {"", false, false}}) {
    EXPECT_EQ(workspace::allowed_url(c.url, false), c.link) << c.url;
    EXPECT_EQ(workspace::allowed_url(c.url, true), c.image) << c.url;
  }
}

}  // namespace
}  // namespace kvor::testing
